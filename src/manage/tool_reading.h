#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_result.h"
#include "core/json.h"
#include "manage/tool_failure.h"

// Readers for the tool's table output (the non-CSV form the runner gets) as
// the user, session, group and SecureNAT pages need it. All pure and
// thread-safe except where a reader consults the process's time zone.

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

// The key and value pairs of the first two-column table in `text`: every
// "key|value" line (split at the first "|", both sides trimmed) until the
// first blank line after the table began. The "Item|Value" header and rule
// lines ("----+----") are skipped; rule lines between records are returned
// as the pair {"---", ""} so that callers can split records. Empty values are
// kept.
std::vector<std::pair<std::string, std::string>> item_pairs(std::string_view text);

// item_pairs cut into records: a record begins at each pair whose key is
// `first_key`. Each record is a JSON object from key to value text.
Json item_records(std::string_view text, std::string_view first_key);

// item_pairs as one JSON object (a later key overwrites an earlier one).
Json item_object(std::string_view text);

// The rows of a table with a header line (e.g. "Port Number|Status"): each a
// JSON array of trimmed cells, header excluded, rule lines skipped.
std::vector<std::vector<std::string>> table_rows(std::string_view text);

// The number in a counter the tool prints: digits with optional thousands
// separators and an optional unit word ("5,684", "1,134 bytes", "27 packets",
// "0 Session"). nullopt for anything else (empty, "None", a fraction).
std::optional<std::uint64_t> tool_number(std::string_view text);

// The text at `key` of a record (item_object's, say); empty when it is
// absent or not a string.
std::string text_of(const Json& record, const char* key);

// The counter at `key` of a record, read by tool_number, as a JSON number;
// null when there is none.
Json number_of(const Json& record, const char* key);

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
