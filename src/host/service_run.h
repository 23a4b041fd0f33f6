#pragma once

#include <filesystem>
#include <functional>
#include <string>

// The service's whole life, the same on every platform: reads LOG_LEVEL and
// the host's settings (logging what is wrong with them), prepares `base_dir`
// (see prepare_base_dir), writes a new setup code to the log, serves on
// LISTEN_ADDRESS:PORT with the quota timer running, logs the start and calls
// `started` when it is given. Then `wait_for_stop` blocks until the service
// is to stop and gives the reason to log ("SIGTERM", say); the quota timer
// and the server stop, every held tool session ends and the stop is logged.
// Gives 0, or 1 after logging why the service could not start.
int serve_until_stopped(const std::filesystem::path& base_dir,
                        const std::function<std::string()>& wait_for_stop,
                        const std::function<void()>& started = {});
