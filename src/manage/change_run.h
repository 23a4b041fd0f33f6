#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "bridge/command_result.h"
#include "core/json.h"

// True when the run's output holds the success marker at least once for each
// command of `script` (each non-empty line is one command); the exit code is
// not consulted. The tool goes on after a command fails, so in a script of
// "Hub {hub}" and a change, the marker of the hub selection alone does not
// show that the change was made. Pure.
bool every_command_completed(std::string_view script, const CommandResult& result);

// Runs `script` once with the stored password and the default time limit and
// gives back when every_command_completed holds; otherwise ends the request
// with ApiError 500 and failure_detail(result, detail_length).
void run_change(std::string_view script, std::size_t detail_length);

// The answer of a change that was made: {"success": true, "message": message}.
Json changed(std::string message);
