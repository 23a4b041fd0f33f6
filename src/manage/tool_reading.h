#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_result.h"
#include "core/json.h"
#include "manage/tool_failure.h"

// What the areas read from a run beyond its tables (bridge/tool_table.h): its
// sections, the texts, counters and times of a record, and the runs that read.
// The readers are pure and thread-safe except where one consults the
// process's time zone.

// What one command of a script printed, as the runner divided it.
struct ToolSection {
  // The command's name, e.g. "UserGet".
  std::string command;
  std::string text;
  // True when the text holds the success marker.
  bool completed = false;
};

// The sections of a run, one for each command that ran (the result's
// `commands`), in order.
std::vector<ToolSection> split_sections(const CommandResult& result);

// The first section of `sections` for `command`, or null.
const ToolSection* find_section(const std::vector<ToolSection>& sections, std::string_view command);

// The text at `key` of a record (item_object's, say, of bridge/tool_table.h);
// empty when it is absent or not a string.
std::string text_of(const Json& record, const char* key);

// The counter at `key` of a record, read by tool_number (bridge/output.h), as
// a JSON number; null when there is none.
Json number_of(const Json& record, const char* key);

// The same counter as a number, 0 when there is none.
std::uint64_t count_of(const Json& record, const char* key);

// A time the tool prints in the server's local time, "2026-12-31 (Thu)
// 23:59:59" or "2026-12-21 02:36:10", as ISO 8601 with this process's UTC
// offset at that time ("2026-12-31T23:59:59+03:00"). nullopt for "(None)",
// "No Expiration", "None", "" and anything that is not such a time. The panel
// runs beside the tool, so the process's zone is the server's.
std::optional<std::string> tool_time(std::string_view text);

// JSON of tool_time: the text, or null.
Json tool_time_json(std::string_view text);

// This process's time zone now: {"name": abbreviation, "utc_offset": "+03:00"}.
Json server_time_zone();

// Runs `script` once with the stored password and gives its sections when
// every section completed; otherwise ends the request with
// tool_failure(result, subject). Every non-empty line of `script` is one
// command.
std::vector<ToolSection> run_checked(std::string_view script, const Subject& subject);

// Runs each of `commands` on hub `hub` as a script of its own ("Hub {hub}"
// then the command), one after the other on one session, so that a command
// that fails does not keep the others from running, and gives one result: the
// hub's selection once, then every command's output, in order (all of them
// in `commands` and stdout_text); the code of the last. Stops when the hub
// cannot be selected; a script that could not be run (code -1, or no
// command ran) is the result. For readings whose commands stand apart.
CommandResult run_each_on_hub(const std::string& hub, const std::vector<std::string>& commands);

// `script` without the line feeds at its end (the runner adds the one that
// ends the last command; more would send empty commands).
std::string script_lines(std::string script);
