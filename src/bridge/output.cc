#include "bridge/output.h"

#include <algorithm>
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

std::optional<std::uint64_t> tool_number(std::string_view text) {
  text = trim(text);
  const std::string_view number = text.substr(0, std::min(text.find(' '), text.size()));
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  bool any = false;
  for (char c : number) {
    if (c == ',') continue;
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = c - '0';
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    any = true;
  }
  if (!any) return std::nullopt;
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
