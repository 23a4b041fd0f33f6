#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "bridge/command_result.h"
#include "bridge/command_runner.h"

// Runs the script `cmd` on a held session of the command tool (TOOL_SESSIONS)
// signed in with the password stored in the credential file (the empty
// password when none is stored), read anew for every run so a hand edit of
// the file takes effect with the next request: held sessions of another
// password are closed. Never throws; thread-safe.
CommandResult run_as_admin(std::string_view cmd,
                           std::chrono::seconds timeout = kDefaultToolTimeout);

// Runs several scripts of one request on one session, one after the other:
// `body` gets a function that runs a script as run_as_admin would (the
// password read once, `timeout` for each script). Exceptions of `body` pass
// through.
void run_together_as_admin(
    const std::function<void(const std::function<CommandResult(std::string_view)>&)>& body,
    std::chrono::seconds timeout = kDefaultToolTimeout);
