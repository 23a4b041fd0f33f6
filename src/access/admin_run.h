#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "bridge/command_result.h"
#include "bridge/command_runner.h"

// Runs the script `cmd` through vpncmd with the password stored in the
// credential file (the empty password when none is stored), read anew for
// every run so a hand edit of the file takes effect with the next request.
// With a `working_dir`, a fresh run started there (see vpncmd). Never throws;
// thread-safe.
CommandResult run_as_admin(std::string_view cmd, std::chrono::seconds timeout = kDefaultToolTimeout,
                           const std::filesystem::path& working_dir = {});
