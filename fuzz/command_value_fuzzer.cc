// check_command_value on any bytes, in both positions: it either accepts or
// throws ApiError 400, never anything else; a value it accepts can never end
// a script line, close the quotes around it or, unquoted, start a new
// parameter; and on well-formed UTF-8 it decides exactly by the refusal rules.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/command_runner.h"
#include "core/api_error.h"
#include "core/text.h"
#include "fuzz_check.h"
#include "tool_output.h"

namespace {

// The code points of well-formed UTF-8 `text`, one at a time.
char32_t next_code_point(std::string_view& text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t length = byte(0) < 0x80 ? 1 : byte(0) < 0xE0 ? 2 : byte(0) < 0xF0 ? 3 : 4;
  char32_t c = length == 1 ? byte(0) : byte(0) & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (byte(i) & 0x3F);
  text.remove_prefix(length);
  return c;
}

bool refused_by_rules(std::string_view text, bool quoted) {
  while (!text.empty()) {
    const char32_t c = next_code_point(text);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) return true;
    if (c == U'"') return true;
    if (!quoted && c == U' ') return true;
  }
  return false;
}

bool accepts(std::string_view value, bool quoted) {
  try {
    check_command_value(value, quoted ? Quoting::kQuoted : Quoting::kBare);
    return true;
  } catch (const ApiError& refusal) {
    FUZZ_CHECK(refusal.status() == 400);
    FUZZ_CHECK(is_whole_utf8(refusal.detail()));
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value = as_bytes(data, size);
  for (bool quoted : {false, true}) {
    const bool accepted = accepts(value, quoted);
    if (accepted) {
      for (char c : value) {
        FUZZ_CHECK(c != '\n' && c != '\r' && c != '\0' && c != '"');
        if (!quoted) FUZZ_CHECK(c != ' ');
      }
    }
    if (is_valid_utf8(value)) FUZZ_CHECK(accepted == !refused_by_rules(value, quoted));
  }
  // What is refused unquoted may pass quoted, never the other way round.
  FUZZ_CHECK(!accepts(value, true) ? !accepts(value, false) : true);
  return 0;
}
