#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "bridge/command_result.h"
#include "core/json.h"
#include "manage/tool_failure.h"

// The helpers every management area shares to build, run and judge a change.

// True when `part` occurs in `text`. Pure.
inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The script that selects hub `hub` and then runs `commands` (one or more
// lines) on it. Pure.
std::string hub_script(std::string_view hub, std::string_view commands);

// True when the run's output holds the success marker at least once for each
// command of `script` (each non-empty line is one command); the exit code is
// not consulted. The tool goes on after a command fails, so in a script of
// "Hub {hub}" and a change, the marker of the hub selection alone does not
// show that the change was made. Pure.
bool every_command_completed(std::string_view script, const CommandResult& result);

// Runs `script` once with the stored password and the default time limit and
// gives back the run when every_command_completed holds; otherwise ends the
// request with tool_failure(result, subject). For reads and changes alike: a
// list read whose run failed is an error, never an empty list.
CommandResult run_or_fail(std::string_view script, const Subject& subject);

// run_or_fail for a read: the run must also end with exit code 0, as it does
// when its last command (the read) succeeded.
CommandResult read_or_fail(std::string_view script, const Subject& subject);

// run_or_fail for a change, whose output is not needed.
void run_change(std::string_view script, const Subject& subject = {});

// The answer of a change that was made: {"success": true, "message": message}.
Json changed(std::string message);

// run_change(script, subject), then changed(message).
Json change(std::string_view script, std::string message, const Subject& subject = {});
