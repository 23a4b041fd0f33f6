#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

// The one reader of the tables the tool prints (its non-CSV form). A table is
// a run of lines holding "|", ended by any other line; its first line is the
// header ("Item|Value", "Port Number|Status", ...) and a line made only of
// '-', '+', '|' and spaces is a rule (under the header, and between the
// records of a list). Header and rules are known by their place and shape
// alone, never by what they contain, so a value such as "Items" or "a---b"
// is read as the value it is. Line feeds or CR LF end a line. All pure,
// thread-safe, and total: none fails on any text.

// One key and value pair of a two-column table, in output order.
using KeyValue = std::pair<std::string, std::string>;

// One table: the header's cells and every other line's cells, rules left out.
// A line is cut at its bars into at most as many cells as the header has (the
// last cell keeps any further bars), each cell trimmed; empty cells are kept.
struct ToolTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

// The tables of `output` (one command's output or a whole run's), in order.
std::vector<ToolTable> read_tables(std::string_view output);

// The rows of every two-column table of `output` (the "Item|Value" property
// tables and lists) as key and value, in order; empty values are kept.
std::vector<KeyValue> item_pairs(std::string_view output);

// item_pairs as one JSON object from key to value text; a key that comes again
// takes the later value in its first place.
Json item_object(std::string_view output);

// item_pairs cut into records, as a JSON array of objects from key to value
// text (as item_object makes them): a record begins at each pair whose key is
// `start_key`; pairs before the first such pair belong to no record.
Json item_records(std::string_view output, std::string_view start_key);

// The rows of the first table of `output`, its header excluded; none when
// there is no table.
std::vector<std::vector<std::string>> table_rows(std::string_view output);

// Sets the fields one printed key and value contribute to `record`.
using FieldMapper =
    std::function<void(Json& record, const std::string& key, const std::string& value)>;

// The records of item_records(output, start_key) turned into answer objects:
// each holds `start_field` = the start value, then the members of `defaults`
// (a JSON object, possibly empty) in order, then whatever `map` sets for each
// other pair whose value is not empty (an empty value leaves the default). A
// record whose start value is empty is left out. Gives a JSON array, in order.
Json group_records(std::string_view output, std::string_view start_key,
                   const std::string& start_field, const Json& defaults, const FieldMapper& map);
