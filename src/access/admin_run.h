#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "bridge/command_result.h"
#include "bridge/command_runner.h"

// The detail of the 503 every route answers while the tool cannot be started.
inline constexpr std::string_view kToolMissing = "Утилита vpncmd не найдена";

// The detail of the 502 every route answers while the tool cannot reach the
// VPN server (RunFailure::kNoConnection): the same sentence on every page.
inline constexpr std::string_view kNoConnection =
    "Нет связи с VPN-сервером: проверьте, что служба запущена";

// True when `run` failed because the tool could not be started at all: it is
// missing, not executable or not a program (not for a time-out or a failure of
// the tool itself).
bool tool_not_runnable(const CommandResult& run);

// vpncmd(cmd, password, timeout, working_dir) (a one-off session, for runs
// with a password of the caller's own), except that a run the tool could not start
// (tool_not_runnable) throws ApiError 503 kToolMissing, so that every route
// says so instead of judging an empty output. Thread-safe.
CommandResult run_tool(std::string_view cmd, std::string_view password,
                       std::chrono::seconds timeout = kDefaultToolTimeout,
                       const std::string& working_dir = {});

// Runs the script `cmd` on a held session of the command tool (TOOL_SESSIONS)
// signed in with the password stored in the credential file (the empty
// password when none is stored), read anew for every run so a hand edit of
// the file takes effect with the next request: held sessions of another
// password are closed. Throws only ApiError 503 as run_tool does;
// thread-safe.
CommandResult run_as_admin(std::string_view cmd,
                           std::chrono::seconds timeout = kDefaultToolTimeout);

// run_as_admin on a one-off session with the tool's working directory set to
// `working_dir`, for commands that read or write files relative to it.
CommandResult run_as_admin_in(const std::string& working_dir, std::string_view cmd,
                              std::chrono::seconds timeout = kDefaultToolTimeout);

// Runs several scripts of one request on one session, one after the other:
// `body` gets a function that runs a script as run_as_admin would (the
// password read once, `timeout` for each script, ApiError 503 when the tool
// cannot start). Exceptions of `body` pass through.
void run_together_as_admin(
    const std::function<void(const std::function<CommandResult(std::string_view)>&)>& body,
    std::chrono::seconds timeout = kDefaultToolTimeout);
