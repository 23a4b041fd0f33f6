#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_result.h"
#include "core/json.h"

// Readers for the tool's table output (the non-CSV form the runner gets) as
// the user, session, group and SecureNAT pages need it. All pure and
// thread-safe except where a reader consults the process's time zone.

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
