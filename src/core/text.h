#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Unicode text helpers. Texts are UTF-8 std::strings; counts and cuts are made
// in code points. Every function is pure and thread-safe, and none fails on
// any input (invalid UTF-8 is handled as stated).

// Decodes raw bytes as UTF-8: every ill-formed sequence becomes U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The code points of `bytes`, each ill-formed sequence giving one U+FFFD as in
// decode_utf8_lossy.
std::u32string code_points(std::string_view bytes);

// Turns every CR LF pair into LF, then every remaining CR into LF.
std::string normalize_line_ends(std::string_view text);

// Number of code points in `text` (valid UTF-8 expected).
std::size_t char_length(std::string_view text);

// The last `n` code points of `text`, or all of it when shorter.
std::string last_chars(std::string_view text, std::size_t n);

// True for the 29 white-space code points that trimming removes.
bool is_white_space(char32_t c);

// `text` without white space at either end.
std::string_view trim(std::string_view text);

// `text` with every letter mapped by the Unicode simple lower-case mapping;
// ill-formed bytes are kept as they are.
std::string to_lower(std::string_view text);

// A path as UTF-8 text, and a path from UTF-8 text, on every platform (never
// through Windows' ANSI code page). Throws what std::filesystem throws for a
// name the platform cannot hold.
std::string path_text(const std::filesystem::path& path);
std::filesystem::path text_path(std::string_view utf8);
