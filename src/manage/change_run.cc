#include "manage/change_run.h"

#include <utility>

#include "access/admin_run.h"
#include "bridge/output.h"
#include "core/api_error.h"

namespace {

std::size_t count_commands(std::string_view script) {
  std::size_t commands = 0;
  for (std::string_view line : lines(script))
    if (!line.empty()) ++commands;
  return commands;
}

std::size_t count_markers(std::string_view output) {
  std::size_t markers = 0;
  for (std::size_t at = output.find(kSuccessMarker); at != std::string_view::npos;
       at = output.find(kSuccessMarker, at + kSuccessMarker.size()))
    ++markers;
  return markers;
}

}  // namespace

bool every_command_completed(std::string_view script, const CommandResult& result) {
  return command_completed(result) && count_markers(result.stdout_text) >= count_commands(script);
}

CommandResult run_or_fail(std::string_view script, const Subject& subject) {
  CommandResult result = run_as_admin(script);
  if (!every_command_completed(script, result)) throw tool_failure(result, subject);
  return result;
}

CommandResult read_or_fail(std::string_view script, const Subject& subject) {
  CommandResult result = run_or_fail(script, subject);
  if (result.code != 0) throw tool_failure(result, subject);
  return result;
}

void run_change(std::string_view script, const Subject& subject) { run_or_fail(script, subject); }

Json changed(std::string message) { return {{"success", true}, {"message", std::move(message)}}; }

Json change(std::string_view script, std::string message, const Subject& subject) {
  run_change(script, subject);
  return changed(std::move(message));
}

std::string hub_script(std::string_view hub, std::string_view commands) {
  std::string script = "Hub ";
  script += hub;
  script += '\n';
  script += commands;
  return script;
}
