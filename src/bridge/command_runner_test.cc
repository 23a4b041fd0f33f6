#include "bridge/command_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/api_error.h"
#include "host/settings.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Points BASE_DIR at a fresh directory for one test.
class BaseDirTest : public testing::Test {
 protected:
  BaseDirTest() : previous_(BASE_DIR) { set_base_dir(dir_.path()); }
  ~BaseDirTest() override { set_base_dir(previous_); }

  TempDir dir_;
  fs::path previous_;
};

using FindVpncmdTest = BaseDirTest;

TEST_F(FindVpncmdTest, PrefersTheToolBesideTheServerAndLooksAnewEachTime) {
  const fs::path beside = dir_.path() / "vpncmd";
  EXPECT_NE(beside.string(), find_vpncmd());

  std::ofstream(beside) << "#!/bin/sh\n";
  EXPECT_EQ(beside.string(), find_vpncmd());

  fs::remove(beside);
  EXPECT_NE(beside.string(), find_vpncmd());
}

TEST_F(FindVpncmdTest, DirectoryIsNoCandidate) {
  fs::create_directory(dir_.path() / "vpncmd");
  const std::string found = find_vpncmd();
  EXPECT_NE((dir_.path() / "vpncmd").string(), found);
  // Whatever is installed on this machine, the choice is a regular file or
  // the bare name left to the PATH search.
  EXPECT_TRUE(found == "vpncmd" || fs::is_regular_file(found)) << found;
}

struct ValueCase {
  std::string value;
  bool passes_unquoted;
  bool passes_quoted;
};

TEST(CheckCommandValue, RefusesWhatCouldBreakTheScript) {
  const ValueCase cases[] = {
      {"", true, true},
      {"DEFAULT", true, true},
      {"Хаб-Тест_1.example", true, true},
      {"日本語", true, true},
      {"p@ss'w\\rd/:;|$`", true, true},
      {"two words", false, true},
      {" ", false, true},
      // A no-break space and an ideographic space are no plain space.
      {"a\xC2\xA0"
       "b",
       true, true},
      {"a\xE3\x80\x80"
       "b",
       true, true},
      {"say \"hi\"", false, false},
      {"\"", false, false},
      {"a\tb", false, false},
      {"a\nb", false, false},
      {"a\rb", false, false},
      {std::string("a\0b", 3), false, false},
      {"a\x1F"
       "b",
       false, false},
      {"a\x7F"
       "b",
       false, false},
      {"a\xC2\x80"
       "b",
       false, false},
      {"a\xC2\x85"
       "b",
       false, false},
      {"a\xC2\x9F"
       "b",
       false, false},
      {"a\xE2\x80\xA8"
       "b",
       false, false},
      {"a\xE2\x80\xA9"
       "b",
       false, false},
      // Just outside the refused ranges.
      {"a\xC2\xA1"
       "b",
       true, true},
      {"a\xE2\x80\xAA"
       "b",
       true, true},
      // Ill-formed UTF-8, among it an overlong line feed and a lone C1 byte.
      {"a\xC0\x8A"
       "b",
       false, false},
      {"a\x85"
       "b",
       false, false},
      {"a\xFF", false, false},
  };
  for (const ValueCase& c : cases) {
    for (const bool quoted : {false, true}) {
      const bool passes = quoted ? c.passes_quoted : c.passes_unquoted;
      SCOPED_TRACE(testing::Message() << "value \"" << c.value << "\" quoted " << quoted);
      if (passes) {
        EXPECT_NO_THROW(check_command_value(c.value, quoted));
        continue;
      }
      try {
        check_command_value(c.value, quoted);
        ADD_FAILURE() << "passed";
      } catch (const ApiError& e) {
        EXPECT_EQ(400, e.status());
        EXPECT_EQ("Недопустимые символы в значении", e.detail());
      }
    }
  }
}

}  // namespace
