/*
 * Builds scripts for the command tool, runs them and decides whether they worked. A result passes
 * only when as many commands ran as the script has and their codes are 0; otherwise judged throws
 * the error made by tool_failure, so code after run_or_fail can rely on the output being there.
 * Independent readings go through run_each_on_hub instead, whose callers look at the commands one
 * by one.
 */
#include "manage/tool_run.h"

#include <functional>
#include <utility>

#include "access/admin_run.h"
#include "bridge/output.h"
#include "core/text.h"

namespace {

// Blank lines do not count: "Hub H1\nUserDelete alice\n" holds 2 commands.
std::size_t count_commands(std::string_view script) {
  std::size_t commands = 0;
  for (std::string_view line : lines(script))
    if (!trim(line).empty()) ++commands;
  return commands;
}

}  // namespace

std::string hub_script(std::string_view hub, std::string_view commands) {
  std::string script = "Hub ";
  script += hub;
  script += '\n';
  script += commands;
  return script;
}

bool every_command_succeeded(std::string_view script, const CommandResult& result) {
  // Fewer outputs than commands means the tool stopped early, even if those that ran succeeded.
  if (result.code != 0 || result.commands.size() < count_commands(script)) return false;
  for (const CommandOutput& command : result.commands)
    if (command.code != 0) return false;
  return true;
}

const CommandOutput* find_command(const CommandResult& result, std::string_view command) {
  const std::string wanted = to_lower(command);
  for (const CommandOutput& output : result.commands) {
    const std::string line = to_lower(trim(output.line));
    // Equality is tested first, so when the prefix test is reached and holds, the line is longer
    // than the wanted text and the index is in range. The space keeps "User" from matching
    // "UserGet alice".
    if (line == wanted || (line.starts_with(wanted) && line[wanted.size()] == ' ')) return &output;
  }
  return nullptr;
}

std::string command_text(const CommandResult& result, std::string_view command) {
  const CommandOutput* output = find_command(result, command);
  return output ? output->text : std::string();
}

bool command_succeeded(const CommandResult& result, std::string_view command) {
  const CommandOutput* output = find_command(result, command);
  return output && output->code == 0;
}

CommandResult judged(CommandResult result, std::string_view script, const Subject& subject) {
  if (!every_command_succeeded(script, result)) throw tool_failure(result, subject);
  return result;
}

CommandResult run_or_fail(std::string_view script, const Subject& subject,
                          std::chrono::seconds timeout) {
  return judged(run_as_admin(script, timeout), script, subject);
}

CommandResult run_each_on_hub(const ScriptRun& run, const std::string& hub,
                              const std::vector<std::string>& commands) {
  CommandResult all;
  bool first = true;
  for (const std::string& command : commands) {
    CommandResult one = run(hub_script(hub, command));
    // No part of a reading that could not be made (or that never signed in)
    // stands for the whole.
    if (one.code == -1 || one.commands.empty()) return one;
    all.code = one.code;
    all.failure = one.failure;
    all.stderr_text += one.stderr_text;
    // Read before the loop, which moves the first output away on the first round.
    const bool selected = one.commands.front().code == 0;
    // Each script selects the hub again, so from the second one on its first output is skipped:
    // commands A and B give Hub, A, B.
    for (std::size_t i = first ? 0 : 1; i < one.commands.size(); ++i) {
      all.stdout_text += one.commands[i].text;
      all.commands.push_back(std::move(one.commands[i]));
    }
    first = false;
    if (!selected) break;
  }
  return all;
}

CommandResult run_each_on_hub(const std::string& hub, const std::vector<std::string>& commands) {
  CommandResult all;
  // The session is lent only for the length of the callback, so the result leaves it through the
  // captured variable.
  run_together_as_admin([&](const ScriptRun& run) { all = run_each_on_hub(run, hub, commands); });
  return all;
}

std::string script_lines(std::string script) {
  while (script.ends_with('\n')) script.pop_back();
  return script;
}

Json changed(std::string message) { return {{"success", true}, {"message", std::move(message)}}; }

Json change(std::string_view script, std::string message, const Subject& subject) {
  // A failed run throws here, so the success answer below is never built for it.
  run_or_fail(script, subject);
  return changed(std::move(message));
}
