#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_result.h"
#include "bridge/command_runner.h"
#include "core/json.h"
#include "manage/tool_failure.h"

// The one way the management areas run a script and judge it: each command
// by its own code (CommandResult::commands), never by the texts it printed.
// The tool stops at the first command that fails, so in a script of
// "Hub {hub}" and a change, the hub selection succeeding does not show that
// the change was made: every command of the script must have run and
// succeeded.

// True when `part` occurs in `text`. Pure.
inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The script that selects hub `hub` and then runs `commands` (one or more
// lines) on it. Pure.
std::string hub_script(std::string_view hub, std::string_view commands);

// True when every command of `script` (each non-empty line is one) ran in
// `result` and succeeded (its code is 0). Pure.
bool every_command_succeeded(std::string_view script, const CommandResult& result);

// The first command of `result` whose line is `command` or begins with it and
// a space, compared without case ("UserGet" finds "UserGet alice",
// "ProtoOptionsGet SSTP" only that line); null when none ran. Pure.
const CommandOutput* find_command(const CommandResult& result, std::string_view command);

// What find_command's command printed; the empty text when it did not run.
std::string command_text(const CommandResult& result, std::string_view command);

// True when find_command's command ran and succeeded. Pure.
bool command_succeeded(const CommandResult& result, std::string_view command);

// Gives `result`, a run of `script`, back when every_command_succeeded holds;
// otherwise ends the request with tool_failure(result, subject).
CommandResult judged(CommandResult result, std::string_view script, const Subject& subject = {});

// Runs `script` once with the stored password on a held session and judges it
// (judged): for reads and changes alike, so a list read whose run failed is an
// error, never an empty list.
CommandResult run_or_fail(std::string_view script, const Subject& subject = {},
                          std::chrono::seconds timeout = kDefaultToolTimeout);

// Runs one script on the session that run_together_as_admin lends.
using ScriptRun = std::function<CommandResult(std::string_view)>;

// Runs each of `commands` on hub `hub` through `run` as a script of its own
// ("Hub {hub}" then the command), one after the other, so that a command that
// fails does not keep the others from running, and gives one result: the
// hub's selection once, then every command's output, in order (all of them
// in `commands` and stdout_text); the code and failure of the last. Stops when
// the hub cannot be selected; a script that could not be run (code -1, or no
// command ran) is the result. For readings whose commands stand apart, judged
// one by one with command_succeeded.
CommandResult run_each_on_hub(const ScriptRun& run, const std::string& hub,
                              const std::vector<std::string>& commands);

// run_each_on_hub on a session of its own.
CommandResult run_each_on_hub(const std::string& hub, const std::vector<std::string>& commands);

// `script` without the line feeds at its end (the runner adds the one that
// ends the last command; more would send empty commands).
std::string script_lines(std::string script);

// The answer of a change that was made: {"success": true, "message": message}.
Json changed(std::string message);

// run_or_fail(script, subject), then changed(message).
Json change(std::string_view script, std::string message, const Subject& subject = {});
