#include "core/settings.h"

#include <cstdlib>

std::filesystem::path BASE_DIR;
std::filesystem::path ENV_FILE;
std::filesystem::path PUBLIC_DIR;
std::string SOFTETHER_HOST = "127.0.0.1";
std::string SOFTETHER_PORT = "5555";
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
