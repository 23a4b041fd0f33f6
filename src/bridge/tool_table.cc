#include "bridge/tool_table.h"

#include "bridge/output.h"
#include "core/text.h"

namespace {

bool is_rule(std::string_view line) {
  if (line.find('-') == std::string_view::npos) return false;
  for (char c : line)
    if (c != '-' && c != '+' && c != '|' && c != ' ') return false;
  return true;
}

// `line` cut at its bars into at most `columns` cells, the last keeping the
// rest, each trimmed.
std::vector<std::string> cut_row(std::string_view line, std::size_t columns) {
  std::vector<std::string> cells;
  while (cells.size() + 1 < columns) {
    const std::size_t bar = line.find('|');
    if (bar == std::string_view::npos) break;
    cells.emplace_back(trim(line.substr(0, bar)));
    line.remove_prefix(bar + 1);
  }
  cells.emplace_back(trim(line));
  return cells;
}

}  // namespace

std::vector<ToolTable> read_tables(std::string_view output) {
  std::vector<ToolTable> tables;
  bool in_table = false;
  for (std::string_view raw : lines(output)) {
    const std::string_view line = trim(raw);
    if (in_table && is_rule(line)) continue;
    if (!is_table_line(line)) {
      in_table = false;
      continue;
    }
    if (!in_table) {
      tables.push_back({split_cells(line), {}});
      in_table = true;
      continue;
    }
    ToolTable& table = tables.back();
    table.rows.push_back(cut_row(line, table.header.size()));
  }
  return tables;
}

std::vector<KeyValue> item_pairs(std::string_view output) {
  std::vector<KeyValue> pairs;
  for (ToolTable& table : read_tables(output)) {
    if (table.header.size() != 2) continue;
    for (std::vector<std::string>& row : table.rows)
      pairs.emplace_back(std::move(row[0]), std::move(row[1]));
  }
  return pairs;
}

Json item_object(std::string_view output) {
  Json object = Json::object();
  for (auto& [key, value] : item_pairs(output)) object[key] = std::move(value);
  return object;
}

Json item_records(std::string_view output, std::string_view start_key) {
  Json records = Json::array();
  for (auto& [key, value] : item_pairs(output)) {
    if (key == start_key) records.push_back(Json::object());
    if (!records.empty()) records.back()[key] = std::move(value);
  }
  return records;
}

std::vector<std::vector<std::string>> table_rows(std::string_view output) {
  std::vector<ToolTable> tables = read_tables(output);
  if (tables.empty()) return {};
  return std::move(tables.front().rows);
}

Json group_records(std::string_view output, std::string_view start_key,
                   const std::string& start_field, const Json& defaults, const FieldMapper& map) {
  Json answers = Json::array();
  for (const Json& record : item_records(output, start_key)) {
    const std::string& start = record.begin().value().get_ref<const std::string&>();
    if (start.empty()) continue;
    Json answer = Json::object();
    answer[start_field] = start;
    for (const auto& [field, value] : defaults.items()) answer[field] = value;
    for (const auto& [key, value] : record.items()) {
      const std::string& text = value.get_ref<const std::string&>();
      if (key != start_key && !text.empty() && map) map(answer, key, text);
    }
    answers.push_back(std::move(answer));
  }
  return answers;
}
