#include "host/startup.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "access/credential_file.h"
#include "access/password_change.h"
#include "bridge/places.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "manage/admin_ip.h"
#include "manage/config_snapshots.h"
#include "manage/panel_file.h"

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
  // Half-written copies of the panel's files; those of the credential file
  // may hold a password.
  if (const int removed = remove_stale_temp_files() + remove_panel_file_leftovers() +
                          remove_snapshot_leftovers() + remove_admin_ip_leftovers();
      removed > 0)
    log_info("removed " + std::to_string(removed) + " temporary file(s) left by interrupted saves");
  read_server_feature_settings();
  // The token is the endpoint's only guard, and a short one is guessed in
  // the time the sign-in guard allows.
  if (!METRICS_TOKEN.empty() && char_length(METRICS_TOKEN) < kMinMetricsTokenLength)
    throw std::invalid_argument("METRICS_TOKEN is shorter than " +
                                std::to_string(kMinMetricsTokenLength) +
                                " characters; set a longer one (openssl rand -hex 32) or unset it");
  std::filesystem::create_directories(PUBLIC_DIR);
  settle_pending_password();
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
