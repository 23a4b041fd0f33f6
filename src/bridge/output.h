#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/command_result.h"
#include "core/json.h"

// Primitives for reading what the command tool prints. All pure, thread-safe,
// and total: none fails on any text.

// The success marker the tool prints after a command that succeeded.
inline constexpr std::string_view kSuccessMarker = "The command completed successfully";

// Cuts `text` at every line feed: k line feeds give k + 1 lines (the empty text
// gives one empty line). The views point into `text`.
std::vector<std::string_view> lines(std::string_view text);

// True when `line` contains "|".
bool is_table_line(std::string_view line);

// Cuts `line` at every "|" and trims each piece; empty pieces are kept.
std::vector<std::string> split_cells(std::string_view line);

// split_cells without the cells that are empty.
std::vector<std::string> split_nonempty_cells(std::string_view line);

// True when `text` is non-empty and made only of the digits 0 to 9.
bool all_digits(std::string_view text);

// The number `text` spells when all_digits holds and it fits 64 bits unsigned;
// 0 otherwise (including for a run of digits too long for 64 bits).
std::uint64_t digits_or_zero(std::string_view text);

// True when the run's output contains the success marker.
bool command_completed(const CommandResult& result);

// The run's error text when non-empty, else the last `n` characters of its
// output (all of it when shorter).
std::string failure_detail(const CommandResult& result, std::size_t n);

// The code N of the first "Error occurred. (Error code: N)" line in `output`;
// nullopt when there is none (or N is not a number).
std::optional<int> first_error_code(std::string_view output);

// True when the tool's output says it reached the VPN server ("Connection has
// been established with VPN Server", or a prompt "VPN Server>" or "VPN
// Server/", which only follow a connection): a failure after that is the
// command's, not the connection's.
bool reached_server(std::string_view output);

// One key and value pair of a table line, in output order.
using KeyValue = std::pair<std::string, std::string>;

// Which lines holding "---" a list reading keeps: some lists drop them as rule
// lines, others keep them because a value may contain "---".
enum class DashLines { keep, drop };

// The key and value pairs of a list printed by the tool, in output order. Each
// line is trimmed; a line goes on only when it holds "|", does not begin with
// "|--", holds no "Item" (and no "---" with DashLines::drop) anywhere and has at
// least two non-empty cells, the first of which is the key, the second the value.
std::vector<KeyValue> list_table_pairs(std::string_view output, DashLines dash_lines);

// Sets the fields a non-start pair contributes to `record` (a JSON object):
// record[field] = value overwrites in place or appends, as grouping requires.
using FieldMapper =
    std::function<void(Json& record, const std::string& key, const std::string& value)>;

// Record grouping. A pair whose key equals `start_key` emits the current
// record (when its `start_field` holds a non-empty text) and begins a new one
// holding `start_field` = value followed by the members of `defaults` (a JSON
// object, possibly empty) in order; every other pair goes to `map` on the
// current record. Pairs before the first start act on a scratch record that is
// never emitted. Gives the emitted records, as a JSON array, in order.
Json group_records(const std::vector<KeyValue>& pairs, std::string_view start_key,
                   const std::string& start_field, const Json& defaults, const FieldMapper& map);
