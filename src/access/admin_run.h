#pragma once

#include <chrono>
#include <string_view>

#include "bridge/command_result.h"
#include "bridge/command_runner.h"

// Runs the script `cmd` through vpncmd with the password stored in the
// credential file (the empty password when none is stored), read anew for
// every run so a hand edit of the file takes effect with the next request.
// Never throws; thread-safe.
CommandResult run_as_admin(std::string_view cmd,
                           std::chrono::seconds timeout = kDefaultToolTimeout);

// run_as_admin with the tool's working directory set to `working_dir`, for
// commands that write files relative to it.
CommandResult run_as_admin_in(const std::string& working_dir, std::string_view cmd,
                              std::chrono::seconds timeout = kDefaultToolTimeout);
