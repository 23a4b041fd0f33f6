#pragma once

#include <cstddef>
#include <filesystem>

#include "host/http_server.h"

// Prepares the process to serve from `base_dir`, the absolute directory of the
// executable: makes it the working directory, sets BASE_DIR and the paths
// derived from it, reads SOFTETHER_HOST, SOFTETHER_PORT, SOFTETHER_CONFIG_DIR
// (default: the first of kVpnServerConfigDirs that exists) and
// SESSION_IDLE_MINUTES from the environment, removes the temporary files
// interrupted saves of the panel's files left (the credential file, the state
// files, the snapshots, the server's management address list), settles a
// password change a crash interrupted (settle_pending_password), reads
// METRICS_TOKEN and SNAPSHOT_KEEP, and creates PUBLIC_DIR (with its parents)
// when it is missing. Throws std::filesystem::filesystem_error when the
// directory cannot be entered or PUBLIC_DIR cannot be created, and
// std::invalid_argument naming METRICS_TOKEN when it is set but shorter than
// kMinMetricsTokenLength characters, so start-up says why.
void prepare_base_dir(const std::filesystem::path& base_dir);

// The fewest characters a metrics token may have.
inline constexpr std::size_t kMinMetricsTokenLength = 32;

// The server's options with the address and port read from the settings
// LISTEN_ADDRESS (default "0.0.0.0"; an IPv4 or IPv6 literal, which the
// server's start judges) and PORT (default 8080; decimal 1-65535). An empty
// value counts as absent. Throws std::invalid_argument naming PORT when its
// value is no port number, so start-up says why.
HttpServerOptions listen_options();
