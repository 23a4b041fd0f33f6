#include "access/admin_run.h"

#include <cerrno>
#include <exception>
#include <string>
#include <system_error>

#include "access/credential_file.h"
#include "bridge/session_pool.h"
#include "core/api_error.h"

bool tool_not_runnable(const CommandResult& run) { return run.failure == RunFailure::kNotStarted; }

namespace {

CommandResult checked_run(CommandResult run) {
  // The runner has logged the failure with the tool's path.
  if (tool_not_runnable(run)) throw ApiError(503, std::string(kToolMissing));
  return run;
}

}  // namespace

CommandResult run_tool(std::string_view cmd, std::string_view password,
                       std::chrono::seconds timeout, const std::string& working_dir) {
  return checked_run(vpncmd(cmd, password, timeout, working_dir));
}

CommandResult run_as_admin(std::string_view cmd, std::chrono::seconds timeout) {
  std::string password;
  try {
    password = get_current_password();
  } catch (const std::exception& e) {
    return CommandResult{-1, "", e.what(), {}, RunFailure::kUnusable};
  }
  return checked_run(TOOL_SESSIONS.run(cmd, password, timeout));
}

CommandResult run_as_admin_in(const std::string& working_dir, std::string_view cmd,
                              std::chrono::seconds timeout) {
  // A held session's working directory is fixed when it starts: this run has
  // a one-off session of its own.
  std::string password;
  try {
    password = get_current_password();
  } catch (const std::exception& e) {
    return CommandResult{-1, "", e.what(), {}, RunFailure::kUnusable};
  }
  return run_tool(cmd, password, timeout, working_dir);
}

void run_together_as_admin(
    const std::function<void(const std::function<CommandResult(std::string_view)>&)>& body,
    std::chrono::seconds timeout) {
  std::string password;
  try {
    password = get_current_password();
  } catch (const std::exception& e) {
    CommandResult failure{-1, "", e.what(), {}, RunFailure::kUnusable};
    body([&](std::string_view) { return failure; });
    return;
  }
  TOOL_SESSIONS.run_together(
      password, timeout, [&](const std::function<CommandResult(std::string_view)>& run) {
        body([&](std::string_view script) { return checked_run(run(script)); });
      });
}
