#include "core/settings.h"

#include <cstdlib>

std::filesystem::path BASE_DIR;
std::filesystem::path ENV_FILE;
std::filesystem::path PUBLIC_DIR;
std::string SOFTETHER_HOST = "127.0.0.1";
std::string SOFTETHER_PORT = "5555";
std::filesystem::path SOFTETHER_CONFIG_DIR = "/var/lib/softether";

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
