#include "core/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

struct DecodeCase {
  std::string bytes;
  std::string expected;
};

TEST(DecodeUtf8Lossy, ReplacesEachMaximalSubpart) {
  const DecodeCase cases[] = {
      {"", ""},
      {"plain ascii\n", "plain ascii\n"},
      {"Хаб «Привет» 日本 \xF0\x9F\x98\x80", "Хаб «Привет» 日本 \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + kFFFD + "b"},
      // A lone continuation byte, and two of them: one U+FFFD each.
      {"\x80", kFFFD},
      {"\x80\xBF", kFFFD + kFFFD},
      // Lead bytes that never start a sequence.
      {"\xC0\xAF", kFFFD + kFFFD},
      {"\xC1\xBF", kFFFD + kFFFD},
      {"\xF5\x80\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
      // A truncated sequence is one subpart, however many bytes it had.
      {"\xE2\x82", kFFFD},
      {"\xF0\x9F\x98", kFFFD},
      {"\xE2\x82x", kFFFD + "x"},
      {"\xF0\x9F\x98"
       "A\xC3\xA9",
       kFFFD + "A\xC3\xA9"},
      // The byte that breaks a sequence starts the next one.
      {"\xE2\xE2\x82\xAC", kFFFD + "\xE2\x82\xAC"},
      // Overlong forms, surrogates and values above U+10FFFF: the narrowed
      // second byte ends the subpart at the lead byte.
      {"\xE0\x80\xAF", kFFFD + kFFFD + kFFFD},
      {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
      {"\xF0\x8F\xBF\xBF", kFFFD + kFFFD + kFFFD + kFFFD},
      {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
      // The edges of the accepted ranges stay intact.
      {"\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(c.expected, decode_utf8_lossy(c.bytes)) << "bytes: " << c.bytes;
    EXPECT_EQ(c.bytes == c.expected, is_valid_utf8(c.bytes)) << "bytes: " << c.bytes;
  }
}

TEST(CodePoints, DecodesEverySequence) {
  EXPECT_EQ(U"", code_points(""));
  EXPECT_EQ(U"aЖ€\U0001F600", code_points("a\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80"));
  EXPECT_EQ(U"\x85\u2028", code_points("\xC2\x85\xE2\x80\xA8"));
  EXPECT_EQ(U"\uFFFD\uFFFDx", code_points("\xC0\x8Ax"));
}

TEST(NormalizeLineEnds, LeavesLineFeedsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\r", "a\nb\n"},
      {"a\n\rb", "a\n\nb"},
      {"a\r\r\nb", "a\n\nb"},
      {"\r\n\r\n", "\n\n"},
      {"no line end", "no line end"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(expected, normalize_line_ends(text)) << text;
}

TEST(CharLength, CountsCodePoints) {
  EXPECT_EQ(0u, char_length(""));
  EXPECT_EQ(5u, char_length("hello"));
  EXPECT_EQ(6u, char_length("Привет"));
  EXPECT_EQ(3u, char_length("a\xF0\x9F\x98\x80z"));
}

TEST(LastChars, CutsWholeCodePoints) {
  const std::string cyrillic = "абвгд";
  EXPECT_EQ("гд", last_chars(cyrillic, 2));
  EXPECT_EQ(cyrillic, last_chars(cyrillic, 5));
  EXPECT_EQ(cyrillic, last_chars(cyrillic, 500));
  EXPECT_EQ("", last_chars(cyrillic, 0));
  EXPECT_EQ("", last_chars("", 3));
  EXPECT_EQ("\xF0\x9F\x98\x80!", last_chars("ab\xF0\x9F\x98\x80!", 2));
}

TEST(IsWhiteSpace, HoldsExactlyTheTwentyNine) {
  int count = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) count += is_white_space(c) ? 1 : 0;
  EXPECT_EQ(29, count);
  for (char32_t c :
       {U'\t', U'\n', U'\v', U'\f', U'\r', U'\x1C', U'\x1F', U' ', U'\x85', U'\xA0', U'\u1680',
        U'\u2000', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
  }
  // Look-alikes outside the set: zero-width space, BOM, NUL, U+001B.
  for (char32_t c : {U'\u200B', U'\uFEFF', U'\0', U'\x1B', U'\u180E'}) {
    EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
  }
}

TEST(Trim, RemovesWhiteSpaceAtBothEndsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  Hub Name  ", "Hub Name"},
      {"\t\xC2\xA0value\xC2\xA0\t", "value"},
      {"\xE3\x80\x80全角\xE3\x80\x80", "全角"},
      {"\xE2\x80\xAF"
       "a b\xE2\x80\xA8",
       "a b"},
      {"x", "x"},
      // A zero-width space is no white space, and an invalid byte is kept.
      {"\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a"},
      {" \xFF ", "\xFF"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(expected, trim(text)) << text;
}

TEST(ToLower, MapsLettersOfEveryScript) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"DEFAULT Hub 01", "default hub 01"},
      {"ПРИВЕТ Мир", "привет мир"},
      {"ÄÖÜ ΣΑΣ", "äöü σασ"},
      {"already lower", "already lower"},
      {"A\xFF"
       "B",
       "a\xFF"
       "b"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(expected, to_lower(text)) << text;
}

}  // namespace
