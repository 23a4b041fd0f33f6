#include "access/admin_run.h"

#include <exception>

#include "access/credential_file.h"
#include "bridge/session_pool.h"

CommandResult run_as_admin(std::string_view cmd, std::chrono::seconds timeout) {
  try {
    return TOOL_SESSIONS.run(cmd, get_current_password(), timeout);
  } catch (const std::exception& e) {
    return CommandResult{-1, "", e.what()};
  }
}

void run_together_as_admin(
    const std::function<void(const std::function<CommandResult(std::string_view)>&)>& body,
    std::chrono::seconds timeout) {
  TOOL_SESSIONS.run_together(get_current_password(), timeout, body);
}
