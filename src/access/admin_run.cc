#include "access/admin_run.h"

#include <exception>

#include "access/credential_file.h"

CommandResult run_as_admin(std::string_view cmd, std::chrono::seconds timeout,
                           const std::filesystem::path& working_dir) {
  try {
    return vpncmd(cmd, get_current_password(), timeout, working_dir);
  } catch (const std::exception& e) {
    return CommandResult{-1, "", e.what()};
  }
}
