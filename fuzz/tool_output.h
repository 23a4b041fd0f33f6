#pragma once

// What the fuzz targets of the tool-output readers share: the input turned
// into text as the runner turns the tool's output into text, and the checks
// that every reader's result must pass.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "core/text.h"

// The bytes as a reader receives the tool's output from the runner: decoded
// from UTF-8 with U+FFFD for ill-formed sequences, line ends turned into line
// feeds.
inline std::string tool_output(std::string_view bytes) {
  return normalize_line_ends(decode_utf8_lossy(bytes));
}

inline std::string_view as_bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// True when `value` serialises without the replacement fallback of
// dump_json(): every text in it is whole UTF-8, so no reader has cut a
// character in half.
inline bool is_whole_utf8(const Json& value) {
  try {
    (void)value.dump();
    return true;
  } catch (const Json::type_error&) {
    return false;
  }
}

// True when `text` is non-empty and has no white space at either end: a cell
// of a table that a reader keeps.
inline bool is_trimmed_cell(const std::string& text) { return !text.empty() && trim(text) == text; }

// True for a JSON whole number that is not negative (0 may come as a signed
// literal, a counter as unsigned).
inline bool is_count(const Json& value) {
  return value.is_number_unsigned() ||
         (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

// Splits `bytes` at its first NUL byte into two tool outputs, for the readers
// that take the outputs of two runs; without a NUL the second is empty.
inline std::pair<std::string_view, std::string_view> split_at_nul(std::string_view bytes) {
  const std::size_t nul = bytes.find('\0');
  if (nul == std::string_view::npos) return {bytes, {}};
  return {bytes.substr(0, nul), bytes.substr(nul + 1)};
}
