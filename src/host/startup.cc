#include "host/startup.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "access/credential_file.h"
#include "bridge/places.h"
#include "core/log.h"
#include "core/settings.h"

namespace {

// The first of the platform's configuration directories that exists, or else
// the first.
std::string_view default_config_dir() {
  for (std::string_view dir : kVpnServerConfigDirs) {
    std::error_code ignored;
    if (std::filesystem::is_directory(std::filesystem::path(dir), ignored)) return dir;
  }
  return kVpnServerConfigDirs.front();
}

}  // namespace

void prepare_base_dir(const std::filesystem::path& base_dir) {
  std::filesystem::current_path(base_dir);
  set_base_dir(base_dir);
  read_softether_settings(default_config_dir());
  if (!read_session_settings())
    log_error("SESSION_IDLE_MINUTES is not a number of minutes from 1 to 1440; using 30");
  if (const int removed = remove_stale_temp_files(); removed > 0)
    log_info("removed " + std::to_string(removed) +
             " temporary file(s) left by an interrupted save of " + ENV_FILE.string());
  read_server_feature_settings();
  std::filesystem::create_directories(PUBLIC_DIR);
}

HttpServerOptions listen_options() {
  HttpServerOptions options;
  // An address the server cannot use fails its start with the system's report.
  if (const char* address = std::getenv("LISTEN_ADDRESS"); address && *address)
    options.address = address;
  if (const char* port = std::getenv("PORT"); port && *port) {
    const std::string text(port);
    unsigned long value = 0;
    const bool digits =
        text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
    if (digits) value = std::stoul(text);
    if (!digits || value < 1 || value > 65535)
      throw std::invalid_argument("PORT is not a port number (1-65535): " + text);
    options.port = static_cast<std::uint16_t>(value);
  }
  return options;
}
