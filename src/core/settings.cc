#include "core/settings.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

std::filesystem::path BASE_DIR;
std::filesystem::path ENV_FILE;
std::filesystem::path PUBLIC_DIR;
std::string SOFTETHER_HOST = "127.0.0.1";
std::string SOFTETHER_PORT = "5555";
int VPNCMD_SESSIONS = kDefaultVpncmdSessions;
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

static int sessions_setting(const std::string& text) {
  constexpr int kMostSessions = 64;
  if (text.empty() || text.size() > 2) return kDefaultVpncmdSessions;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kDefaultVpncmdSessions;
    value = value * 10 + (c - '0');
  }
  return value <= kMostSessions ? value : kDefaultVpncmdSessions;
}

void read_softether_settings(std::string_view default_config_dir) {
  SOFTETHER_HOST = env_or("SOFTETHER_HOST", "127.0.0.1");
  SOFTETHER_PORT = env_or("SOFTETHER_PORT", "5555");
  VPNCMD_SESSIONS = sessions_setting(env_or("VPNCMD_SESSIONS", ""));
  const char* config_dir = std::getenv("SOFTETHER_CONFIG_DIR");
  SOFTETHER_CONFIG_DIR =
      config_dir ? std::filesystem::path(config_dir) : std::filesystem::path(default_config_dir);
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
