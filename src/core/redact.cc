#include "core/redact.h"

#include <array>
#include <cctype>
#include <cstddef>

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when `text` holds `word` (lower-case ASCII) at `at`, in any letter case.
bool word_at(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower_ascii(text[at + i]) != word[i]) return false;
  return true;
}

// The tool heads each command's answer with a title line, "SetHubPassword
// command - Set Virtual Hub Administrator Password": the word after the
// command there is no argument.
bool is_title_line(std::string_view text, std::size_t command_at, std::size_t command_end) {
  constexpr std::string_view kTitle = " command - ";
  const bool line_start = command_at == 0 || text[command_at - 1] == '\n';
  return line_start && text.substr(command_end, kTitle.size()) == kTitle;
}

constexpr std::string_view kPasswordOption = "/password:";
// Commands whose first argument is the password itself.
constexpr std::array<std::string_view, 2> kBarePasswordCommands = {"sethubpassword",
                                                                   "serverpasswordset"};

}  // namespace

std::string redact_secrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t secret_from = std::string_view::npos;
    if (word_at(text, at, kPasswordOption)) {
      secret_from = at + kPasswordOption.size();
    } else if (at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]))) {
      for (std::string_view command : kBarePasswordCommands) {
        const std::size_t end = at + command.size();
        if (word_at(text, at, command) && end < text.size() &&
            (text[end] == ' ' || text[end] == '\t') && !is_title_line(text, at, end)) {
          secret_from = end;
          while (secret_from < text.size() &&
                 (text[secret_from] == ' ' || text[secret_from] == '\t'))
            ++secret_from;
          // "ServerPasswordSet /PASSWORD:x" is left to the option's own rule.
          if (word_at(text, secret_from, kPasswordOption)) secret_from = std::string_view::npos;
          break;
        }
      }
    }
    if (secret_from == std::string_view::npos) {
      out += text[at++];
      continue;
    }
    out.append(text.substr(at, secret_from - at));
    std::size_t end = secret_from;
    while (end < text.size() && !is_space(text[end])) ++end;
    if (end > secret_from) out += kRedacted;
    at = end;
  }
  return out;
}
