#include "manage/config_snapshots.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string ops(const std::vector<DiffLine>& lines) {
  std::string out;
  for (const DiffLine& line : lines) out += std::string(1, line.op) + line.text + "|";
  return out;
}

TEST(DiffLines, ShowsChangesWithContextAndCountsWhatItLeavesOut) {
  EXPECT_EQ("", ops(diff_lines("a\nb\n", "a\nb\n")));
  EXPECT_EQ("=1|-2|+x|=3|@1|", ops(diff_lines("1\n2\n3\n4\n", "1\nx\n3\n4\n", 1)));
  EXPECT_EQ("@2|=3|+4|", ops(diff_lines("1\n2\n3\n", "1\n2\n3\n4\n", 1)));
  EXPECT_EQ("-a|", ops(diff_lines("a\n", "")));
  // Moved lines: a longest common subsequence, not a line-by-line compare.
  EXPECT_EQ("+0|=a|=b|=c|", ops(diff_lines("a\nb\nc\n", "0\na\nb\nc\n")));
}

TEST(DiffLines, TooLargeToCompareGivesAWholeReplacement) {
  std::string before, after;
  for (int i = 0; i < 2100; ++i) {
    before += "b" + std::to_string(i) + "\n";
    after += "a" + std::to_string(i) + "\n";
  }
  const std::vector<DiffLine> lines = diff_lines(before, after);
  ASSERT_EQ(4200u, lines.size());
  EXPECT_EQ('-', lines.front().op);
  EXPECT_EQ('+', lines.back().op);
}

TEST(KeepAdminPassword, TakesTheRunningServersHashOnly) {
  const std::string running =
      "declare root\n{\n\tdeclare ServerConfiguration\n\t{\n\t\tbyte HashedPassword NEW=\n\t}\n}\n";
  const std::string old =
      "declare root\n{\n\tdeclare ServerConfiguration\n\t{\n\t\tbyte HashedPassword OLD=\n\t}\n"
      "\tdeclare VirtualHUB\n\t{\n\t\tdeclare H\n\t\t{\n\t\t\tbyte HashedPassword HUB=\n"
      "\t\t}\n\t}\n}\n";
  std::string expected = old;
  expected.replace(expected.find("OLD="), 4, "NEW=");
  EXPECT_EQ(expected, keep_admin_password(old, running));

  const std::string without =
      "declare root\n{\n\tdeclare ServerConfiguration\n\t{\n\t\tuint X 1\n\t}\n}\n";
  EXPECT_EQ(
      "declare root\n{\n\tdeclare ServerConfiguration\n\t{\n\t\tbyte HashedPassword NEW=\n"
      "\t\tuint X 1\n\t}\n}\n",
      keep_admin_password(without, running));
  EXPECT_EQ(old, keep_admin_password(old, "declare root\n{\n}\n"));
}

TEST(IsConfiguration, SkipsCommentsThenWantsTheRoot) {
  EXPECT_TRUE(is_configuration("# comment\n\n#\ndeclare root\n{\n}\n"));
  EXPECT_FALSE(is_configuration("garbage\ndeclare root\n"));
  EXPECT_FALSE(is_configuration(""));
  EXPECT_TRUE(is_configuration("\xEF\xBB\xBF# Software Configuration File\ndeclare root\n"));
}

}  // namespace
