#include "core/settings.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

std::filesystem::path BASE_DIR;
std::filesystem::path ENV_FILE;
std::filesystem::path PUBLIC_DIR;
std::string SOFTETHER_HOST = "127.0.0.1";
std::string SOFTETHER_PORT = "5555";
int SESSION_IDLE_MINUTES = 30;
std::filesystem::path SOFTETHER_CONFIG_DIR = "/var/lib/softether";
std::string METRICS_TOKEN;
std::size_t SNAPSHOT_KEEP = 50;

void set_base_dir(const std::filesystem::path& base) {
  BASE_DIR = base;
  ENV_FILE = base / ".env";
  PUBLIC_DIR = base / "public";
}

static std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

void read_softether_settings() {
  SOFTETHER_HOST = env_or("SOFTETHER_HOST", "127.0.0.1");
  SOFTETHER_PORT = env_or("SOFTETHER_PORT", "5555");
  SOFTETHER_CONFIG_DIR = env_or("SOFTETHER_CONFIG_DIR", "/var/lib/softether");
}

bool read_session_settings() {
  SESSION_IDLE_MINUTES = 30;
  const char* value = std::getenv("SESSION_IDLE_MINUTES");
  if (value == nullptr || *value == '\0') return true;
  const std::string_view text(value);
  int minutes = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), minutes);
  if (error != std::errc() || end != text.data() + text.size() || minutes < 1 || minutes > 1440)
    return false;
  SESSION_IDLE_MINUTES = minutes;
  return true;
}

void read_server_feature_settings() {
  METRICS_TOKEN = env_or("METRICS_TOKEN", "");
  const std::string keep = env_or("SNAPSHOT_KEEP", "");
  SNAPSHOT_KEEP = 50;
  if (!keep.empty() && keep.size() <= 5 &&
      keep.find_first_not_of("0123456789") == std::string::npos) {
    const unsigned long value = std::stoul(keep);
    if (value >= 1 && value <= 10000) SNAPSHOT_KEEP = value;
  }
}
