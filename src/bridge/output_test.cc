#include "bridge/output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Cells = std::vector<std::string>;

TEST(Lines, GivesOneMoreLineThanLineFeeds) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(Lines{""}, lines(""));
  EXPECT_EQ((Lines{"", ""}), lines("\n"));
  EXPECT_EQ((Lines{"a", "b"}), lines("a\nb"));
  EXPECT_EQ((Lines{"a", "", "b", ""}), lines("a\n\nb\n"));
  EXPECT_EQ(Lines{" keeps  spaces "}, lines(" keeps  spaces "));
}

TEST(IsTableLine, NeedsAVerticalBar) {
  EXPECT_TRUE(is_table_line("Hub Name|DEFAULT"));
  EXPECT_TRUE(is_table_line("|"));
  EXPECT_TRUE(is_table_line("+----+----+ x |"));
  EXPECT_FALSE(is_table_line(""));
  EXPECT_FALSE(is_table_line("The command completed successfully."));
  EXPECT_FALSE(is_table_line("Item   Value ¦ broken bar"));
}

TEST(SplitCells, KeepsEveryPositionTrimmed) {
  const std::pair<std::string, Cells> cases[] = {
      {"Hub Name      |DEFAULT", {"Hub Name", "DEFAULT"}},
      {"|a|b|", {"", "a", "b", ""}},
      {"a||b", {"a", "", "b"}},
      {"no bar", {"no bar"}},
      {"", {""}},
      {" | ", {"", ""}},
      {"\t\xC2\xA0 inner  space \t|\xC2\xA0 x y\t", {"inner  space", "x y"}},
      {"Имя пользователя |Иван", {"Имя пользователя", "Иван"}},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(expected, split_cells(line)) << line;
}

TEST(Digits, AcceptOnlyPlainDecimalDigits) {
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"0", 0},
      {"007", 7},
      {"1234567890", 1234567890},
      {"18446744073709551615", 18446744073709551615u},
      {"000000000000000000000018446744073709551615", 18446744073709551615u},
      // Too long for 64 bits.
      {"18446744073709551616", 0},
      {"99999999999999999999999", 0},
      {"", 0},
      {"1,024", 0},
      {"-5", 0},
      {"+5", 0},
      {"1.5", 0},
      {"1 024", 0},
      {"12a", 0},
      {"\xD9\xA3", 0},      // ARABIC-INDIC DIGIT THREE
      {"\xEF\xBC\x93", 0},  // FULLWIDTH DIGIT THREE
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(expected, digits_or_zero(text)) << text;
    const bool spelled_digits =
        !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    EXPECT_EQ(spelled_digits, all_digits(text)) << text;
  }
}

TEST(ToolNumber, ReadsCountersAsTheToolPrintsThem) {
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"0", 0},
      {"5,684", 5684},
      {"1,134 bytes", 1134},
      {"27 packets", 27},
      {"0 Session", 0},
      {" 42 ", 42},
      {"18,446,744,073,709,551,615", 18446744073709551615u},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"None", std::nullopt},
      {"(None)", std::nullopt},
      {"3.94 KBytes", std::nullopt},
      {"-5", std::nullopt},
      {"12a", std::nullopt},
      {"2 / 8", 2},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(expected, tool_number(text)) << text;
}

CommandResult result(int code, std::string out, std::string err = "") {
  return CommandResult{code, std::move(out), std::move(err), {}};
}

TEST(CommandCompleted, LooksForTheMarkerOnly) {
  EXPECT_FALSE(command_completed(result(0, "")));
  EXPECT_FALSE(command_completed(result(0, "Hub Name|DEFAULT\n")));
  EXPECT_FALSE(command_completed(result(0, "the command completed successfully")));
  EXPECT_TRUE(command_completed(result(0, "ok\nThe command completed successfully.\n")));
  // The first command succeeded and the second failed: still true.
  EXPECT_TRUE(command_completed(
      result(1, "The command completed successfully.\n\nError occurred. (Error code: 29)\n", "x")));
}

TEST(FailureDetail, PrefersErrorTextElseTailOfOutput) {
  const std::string out450 = std::string(250, 'a') + std::string(200, 'b');
  EXPECT_EQ("Timeout", failure_detail(result(-1, out450, "Timeout"), 200));
  EXPECT_EQ(" ", failure_detail(result(1, out450, " "), 200));
  EXPECT_EQ(std::string(200, 'b'), failure_detail(result(1, out450), 200));
  EXPECT_EQ(out450, failure_detail(result(1, out450), 500));
  EXPECT_EQ("", failure_detail(result(1, ""), 200));

  std::string cyrillic;
  for (int i = 0; i < 300; ++i) cyrillic += "ж";
  const std::string tail = failure_detail(result(1, "Ошибка: " + cyrillic), 200);
  EXPECT_EQ(400u, tail.size());
  EXPECT_EQ(cyrillic.substr(0, 400), tail);
}

TEST(ToolErrorTest, FirstCodeAndServerReached) {
  EXPECT_EQ(8, first_error_code(
                   "Error occurred. (Error code: 8)\nx\nError occurred. (Error code: 38)\n"));
  EXPECT_EQ(std::nullopt, first_error_code("The command completed successfully.\n"));
  EXPECT_EQ(std::nullopt, first_error_code("Error occurred. (Error code: x)"));
  EXPECT_EQ(std::nullopt, first_error_code("Error occurred. (Error code: 12345678901234)"));
  EXPECT_TRUE(reached_server("Connection has been established with VPN Server \"127.0.0.1\""));
  EXPECT_FALSE(reached_server("Error occurred. (Error code: 1)\n"));
  // A held session's outputs hold no banner: a command that ran says it.
  CommandResult ran{1, "Error occurred. (Error code: 1)\n", "", {}};
  EXPECT_FALSE(reached_server(ran));
  ran.commands.push_back({"DynamicDnsSetHostname", "DynamicDnsSetHostname x", ran.stdout_text, 1});
  EXPECT_TRUE(reached_server(ran));
}

}  // namespace
