#include "bridge/output.h"

#include <limits>

#include "core/text.h"

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> result;
  for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
    result.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  result.push_back(text);
  return result;
}

bool is_table_line(std::string_view line) { return line.find('|') != std::string_view::npos; }

std::vector<std::string> split_cells(std::string_view line) {
  std::vector<std::string> cells;
  for (std::size_t bar; (bar = line.find('|')) != std::string_view::npos;) {
    cells.emplace_back(trim(line.substr(0, bar)));
    line.remove_prefix(bar + 1);
  }
  cells.emplace_back(trim(line));
  return cells;
}

std::vector<std::string> split_nonempty_cells(std::string_view line) {
  std::vector<std::string> cells;
  for (std::string& cell : split_cells(line)) {
    if (!cell.empty()) cells.push_back(std::move(cell));
  }
  return cells;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::uint64_t digits_or_zero(std::string_view text) {
  if (!all_digits(text)) return 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : text) {
    const std::uint64_t digit = c - '0';
    if (value > (kMax - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

bool command_completed(const CommandResult& result) {
  return result.stdout_text.find(kSuccessMarker) != std::string::npos;
}

std::string failure_detail(const CommandResult& result, std::size_t n) {
  if (!result.stderr_text.empty()) return result.stderr_text;
  return last_chars(result.stdout_text, n);
}

std::optional<int> first_error_code(std::string_view output) {
  constexpr std::string_view kErrorLine = "Error occurred. (Error code: ";
  const std::size_t at = output.find(kErrorLine);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = output.substr(at + kErrorLine.size());
  const std::size_t close = rest.find(')');
  // No closing parenthesis (npos) or more digits than an int holds.
  if (close > 9) return std::nullopt;
  const std::string_view digits = rest.substr(0, close);
  if (!all_digits(digits)) return std::nullopt;
  return static_cast<int>(digits_or_zero(digits));
}

bool reached_server(std::string_view output) {
  // The connection line, or a prompt, which only follows a connection.
  return output.find("Connection has been established with VPN Server") != std::string_view::npos ||
         output.find("VPN Server>") != std::string_view::npos ||
         output.find("VPN Server/") != std::string_view::npos;
}

bool reached_server(const CommandResult& result) {
  return !result.commands.empty() || reached_server(result.stdout_text);
}

Json group_records(const std::vector<KeyValue>& pairs, std::string_view start_key,
                   const std::string& start_field, const Json& defaults, const FieldMapper& map) {
  Json records = Json::array();
  Json current = Json::object();
  const auto emit_current = [&] {
    const auto start = current.find(start_field);
    if (start != current.end() && start->is_string() &&
        !start->get_ref<const std::string&>().empty()) {
      records.push_back(current);
    }
  };
  for (const auto& [key, value] : pairs) {
    if (key == start_key) {
      emit_current();
      current = Json::object();
      current[start_field] = value;
      for (const auto& [field, default_value] : defaults.items()) current[field] = default_value;
    } else if (map) {
      map(current, key, value);
    }
  }
  emit_current();
  return records;
}

std::vector<KeyValue> list_table_pairs(std::string_view output, DashLines dash_lines) {
  std::vector<KeyValue> pairs;
  for (std::string_view raw : lines(output)) {
    std::string_view line = trim(raw);
    if (!is_table_line(line) || line.starts_with("|--")) continue;
    if (line.find("Item") != std::string_view::npos) continue;
    if (dash_lines == DashLines::drop && line.find("---") != std::string_view::npos) continue;
    std::vector<std::string> cells = split_nonempty_cells(line);
    if (cells.size() < 2) continue;
    pairs.emplace_back(std::move(cells[0]), std::move(cells[1]));
  }
  return pairs;
}
