#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_result.h"
#include "core/json.h"

// What the areas read from a run beyond its tables (bridge/tool_table.h): the
// texts, counters and times of a record.
// The readers are pure and thread-safe except where one consults the
// process's time zone.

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

// A time the tool prints, as tool_time takes it or with a fraction of a
// second ("2026-12-20 23:19:08.259", which the fraction does not change), as
// seconds on the server's clock read as if it were UTC: for comparing the
// tool's times and taking their differences, never for a moment in the
// world. nullopt for anything that is not such a time. Pure.
std::optional<long long> tool_clock_seconds(std::string_view text);

// This process's time zone now: {"name": abbreviation, "utc_offset": "+03:00"}.
Json server_time_zone();
