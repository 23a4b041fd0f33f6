#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Process-wide paths and settings. Set once by start-up (or by a test fixture
// before it starts a server) and only read while requests are served.

// Directory of the executable; the working directory while serving.
extern std::filesystem::path BASE_DIR;
// BASE_DIR/.env, the credential file.
extern std::filesystem::path ENV_FILE;
// BASE_DIR/public, the front-end directory.
extern std::filesystem::path PUBLIC_DIR;
// Address and port of the VPN server's management port, as texts.
extern std::string SOFTETHER_HOST;
extern std::string SOFTETHER_PORT;
// The directory of the VPN server's configuration, where its management
// address list adminip.txt lives.
extern std::filesystem::path SOFTETHER_CONFIG_DIR;

// How many sessions of the command tool are held open (VPNCMD_SESSIONS); 0
// starts one run of the tool per script.
extern int VPNCMD_SESSIONS;
inline constexpr int kDefaultVpncmdSessions = 4;

// Sets BASE_DIR to `base` (absolute) and derives ENV_FILE and PUBLIC_DIR.
void set_base_dir(const std::filesystem::path& base);

// Reads SOFTETHER_HOST, SOFTETHER_PORT and SOFTETHER_CONFIG_DIR from the
// environment: an absent variable gives the default ("127.0.0.1", "5555",
// `default_config_dir`, the platform's); a present but empty one gives the
// empty text. Reads VPNCMD_SESSIONS too: absent, empty or not a number from
// 0 to 64 gives kDefaultVpncmdSessions.
void read_softether_settings(std::string_view default_config_dir);

// Minutes a session may stay unused before it ends (SESSION_IDLE_MINUTES,
// default 30; a value that is not a whole number from 1 to 1440 leaves 30).
extern int SESSION_IDLE_MINUTES;

// Reads SESSION_IDLE_MINUTES from the environment. Returns false for a value
// it could not take, so start-up can say so.
bool read_session_settings();

// The bearer token that GET /metrics requires; empty (the default): the
// endpoint is off. A secret: never logged.
extern std::string METRICS_TOKEN;
// How many configuration snapshots are kept, the newest ones (default 50).
extern std::size_t SNAPSHOT_KEEP;

// Reads METRICS_TOKEN and SNAPSHOT_KEEP from the environment; a missing or
// malformed SNAPSHOT_KEEP (not a whole number from 1 to 10000) gives 50.
void read_server_feature_settings();
