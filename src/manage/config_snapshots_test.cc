#include "manage/config_snapshots.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "support/tool_fixture.h"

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

// The configuration file of the sandbox's server (CR LF line ends) before and
// after its administrator password changed.
const std::string kBefore = fixture_file("vpn_server/before_password_change.config");
const std::string kAfter = fixture_file("vpn_server/after_password_change.config");
const std::string kBeforeLine = "\t\tbyte HashedPassword AlrTNynOrKO5j8omqrzrkienp8I=";
const std::string kAfterLine = "\t\tbyte HashedPassword LVqHODAepG1PK4/RymmJy48a8YA=";
const std::string kBlockTop = "\tdeclare ServerConfiguration\r\n\t{\r\n";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// "" when the texts are equal, else where they part: a whole file would
// drown the failure.
std::string difference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  return "byte " + std::to_string(at) + ": expected \"" + expected.substr(from, 80) + "\", got \"" +
         actual.substr(from, 80) + "\"";
}

TEST(KeepAdminPassword, CarriesTheRunningHashIntoTheServersOwnFile) {
  // Only the administrator's line changes, CR included; the hub DEFAULT's own
  // "HashedPassword" line stays as it was.
  ASSERT_NE(std::string::npos, kBefore.find(kBeforeLine + "\r\n"));
  ASSERT_NE(std::string::npos, kBefore.find("\t\t\tbyte HashedPassword "));
  const std::string carried = replaced(kBefore, kBeforeLine, kAfterLine);
  EXPECT_EQ("", difference(carried, keep_admin_password(kBefore, kAfter)));
  EXPECT_EQ("", difference(kAfter, keep_admin_password(kAfter, kAfter)));

  // A snapshot keeps its own line ends, whatever the running file has.
  const std::string lf = normalize_line_ends(kBefore);
  EXPECT_EQ("", difference(normalize_line_ends(carried), keep_admin_password(lf, kAfter)));
  EXPECT_EQ("", difference(carried, keep_admin_password(kBefore, normalize_line_ends(kAfter))));

  // A block without the line gets it at its top, with the block's line end.
  const std::string without = replaced(kBefore, kBeforeLine + "\r\n", "");
  EXPECT_EQ("", difference(replaced(without, kBlockTop, kBlockTop + kAfterLine + "\r\n"),
                           keep_admin_password(without, kAfter)));

  // Nothing to carry, or nowhere to carry it: the snapshot as it is.
  const std::string no_block =
      replaced(kBefore, "\tdeclare ServerConfiguration\r\n", "\tdeclare Elsewhere\r\n");
  EXPECT_EQ("", difference(no_block, keep_admin_password(no_block, kAfter)));
  EXPECT_EQ("",
            difference(kBefore, keep_admin_password(kBefore, replaced(kAfter, kAfterLine, ""))));
  EXPECT_EQ("", difference(kBefore, keep_admin_password(kBefore, "declare root\r\n{\r\n}\r\n")));
}

TEST(IsConfiguration, SkipsCommentsThenWantsTheRoot) {
  EXPECT_TRUE(is_configuration("# comment\n\n#\ndeclare root\n{\n}\n"));
  EXPECT_FALSE(is_configuration("garbage\ndeclare root\n"));
  EXPECT_FALSE(is_configuration(""));
  EXPECT_TRUE(is_configuration("\xEF\xBB\xBF# Software Configuration File\ndeclare root\n"));
}

}  // namespace
