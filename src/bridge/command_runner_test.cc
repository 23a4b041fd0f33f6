#include "bridge/command_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/places.h"
#include "core/api_error.h"
#include "core/settings.h"
#include "support/platform.h"
#include "support/temp_dir.h"
#include "support/tool_scenario.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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
  const fs::path beside = dir_.path() / kInstalledToolName;
  EXPECT_NE(beside.string(), find_vpncmd());

  std::ofstream(beside) << "#!/bin/sh\n";
  EXPECT_EQ(beside.string(), find_vpncmd());

  fs::remove(beside);
  EXPECT_NE(beside.string(), find_vpncmd());
}

TEST_F(FindVpncmdTest, DirectoryIsNoCandidate) {
  fs::create_directory(dir_.path() / kInstalledToolName);
  const std::string found = find_vpncmd();
  EXPECT_NE((dir_.path() / kInstalledToolName).string(), found);
  // Whatever is installed on this machine, the choice is a regular file or
  // the bare name left to the PATH search.
  EXPECT_TRUE(found == kToolPlaces.bare_name || fs::is_regular_file(found)) << found;
}

// The stand-in tool in a fresh BASE_DIR, with the default address.
class VpncmdTest : public BaseDirTest {
 protected:
  VpncmdTest() : host_(SOFTETHER_HOST), port_(SOFTETHER_PORT) {
    SOFTETHER_HOST = "127.0.0.1";
    SOFTETHER_PORT = "5555";
  }
  ~VpncmdTest() override {
    SOFTETHER_HOST = host_;
    SOFTETHER_PORT = port_;
  }

  ToolRun only_run() {
    const std::vector<ToolRun> runs = tool_.runs();
    EXPECT_EQ(1u, runs.size());
    return runs.empty() ? ToolRun{} : runs[0];
  }

  ToolScenario tool_{dir_.path()};
  std::string host_, port_;
};

TEST_F(VpncmdTest, SendsEachCommandLineAndNoEmptyOne) {
  tool_.on_any().succeed();
  const std::pair<std::string, std::string> cases[] = {
      {"Hub DEFAULT\nOnline", "Hub DEFAULT\nOnline\n"},
      // An empty line would only answer a question, which is never asked.
      {"ServerInfoGet\n", "ServerInfoGet\n"},
      {"HubCreate H /PASSWORD:x\n\n", "HubCreate H /PASSWORD:x\n"},
      {"", ""},
      {"Hub Хаб\nUserCreate Пользователь /GROUP:none",
       "Hub Хаб\nUserCreate Пользователь /GROUP:none\n"},
  };
  for (const auto& [script, received] : cases) {
    tool_.clear_runs();
    vpncmd(script, "pw");
    EXPECT_EQ(received, only_run().input) << script;
  }
}

TEST_F(VpncmdTest, PassesTheContractArguments) {
  tool_.on_any().succeed();
  const CommandResult result = vpncmd("ServerInfoGet", "secret");
  EXPECT_EQ(0, result.code);
  EXPECT_EQ(std::vector<std::string>({tool_.path().string(), "127.0.0.1:5555", "/SERVER",
                                      "/PASSWORD:secret", "/PROGRAMMING"}),
            only_run().args);

  const std::pair<std::string, std::string> addresses[] = {
      {"", ":5555"},
      {"10.1.2.3", "10.1.2.3:443"},
      {"vpn.example", "vpn.example:443"},
  };
  for (const auto& [host, address] : addresses) {
    tool_.clear_runs();
    SOFTETHER_HOST = host;
    SOFTETHER_PORT = host.empty() ? "5555" : "443";
    vpncmd("ServerInfoGet", "secret");
    EXPECT_EQ(address, only_run().args.at(1));
  }
}

TEST_F(VpncmdTest, WritesThePasswordUnchanged) {
  // Empty, with spaces, slashes, backslashes (one ending an argument that is
  // quoted on Windows) and Cyrillic letters: written as given.
  for (const std::string password : {"", "other", "a b/c' Пароль", "C:\\dir\\ x\\", "\\\\a\\b"}) {
    tool_.clear_runs();
    vpncmd("ServerInfoGet", password);
    EXPECT_EQ("/PASSWORD:" + password, only_run().args.at(3));
  }
}

TEST_F(VpncmdTest, PasswordThatCouldAddOptionsStartsNothing) {
  tool_.on_any().succeed();
  const std::string refused[] = {"a\t/OUT:public/leak.txt", "say \"hi\"", "a\nb",
                                 std::string(kMaxToolArgumentBytes + 1, 'p')};
  for (const std::string& password : refused) {
    const CommandResult result = vpncmd("ServerInfoGet", password);
    EXPECT_EQ(-1, result.code);
    EXPECT_EQ("Invalid argument", result.stderr_text);
  }
  EXPECT_TRUE(tool_.runs().empty());
  EXPECT_EQ(0, vpncmd("ServerInfoGet", std::string(kMaxToolArgumentBytes, 'p')).code);
}

TEST_F(VpncmdTest, DecodesOutputsToUnicodeWithLineFeedsOnly) {
  struct DecodeCase {
    std::string out_bytes;
    std::string out_text;
  };
  const DecodeCase cases[] = {
      {"Hub Name|DEFAULT\r\nStatus|Online\r\n", "Hub Name|DEFAULT\nStatus|Online\n"},
      {"a\rb\r\rc\n", "a\nb\n\nc\n"},
      {"\xD0\xA5\xD0\xB0\xD0\xB1 \xFF ok\n", "Хаб \xEF\xBF\xBD ok\n"},
      {"x\xE2\x82\r\n", "x\xEF\xBF\xBD\n"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string script = "Case " + std::to_string(i);
    tool_.on(script).answer(7, cases[i].out_bytes, cases[i].out_bytes);
    const CommandResult result = vpncmd(script, "pw");
    EXPECT_EQ(7, result.code);
    EXPECT_EQ(cases[i].out_text, result.stdout_text) << script;
    EXPECT_EQ(cases[i].out_text, result.stderr_text) << script;
  }
}

TEST_F(VpncmdTest, TimeOutGivesExactlyTimeoutAndLeavesNoProcess) {
  tool_.on("Sleep").delay(30s).answer(0, "late");
  tool_.on("Hang").answer(0, "partial output\n", "partial error\n").hang();
  for (const char* script : {"Sleep", "Hang"}) {
    SCOPED_TRACE(script);
    tool_.clear_runs();
    const auto start = std::chrono::steady_clock::now();
    const CommandResult result = vpncmd(script, "pw", 1s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(-1, result.code);
    EXPECT_EQ("", result.stdout_text);
    EXPECT_EQ("Timeout", result.stderr_text);
    const ToolRun run = only_run();
    EXPECT_EQ(script == std::string("Hang"), run.grandchild_pid > 0);
    EXPECT_TRUE(run.ended());
  }
}

TEST_F(VpncmdTest, ToolThatCannotStartGivesThePlatformsDescription) {
  tool_.make_unstartable();
  const CommandResult result = vpncmd("ServerInfoGet", "pw");
  EXPECT_EQ(-1, result.code);
  EXPECT_EQ("", result.stdout_text);
  EXPECT_EQ(kUnstartableToolError, result.stderr_text);
}

TEST_F(VpncmdTest, FailedRunLogsTheToolAndReasonButNoSecret) {
  const std::string password = "Secret-Пароль";
  const std::string script = "UserPasswordSet alice /PASSWORD:hub-secret";
  tool_.on("UserPasswordSet").delay(30s).answer(0);
  const auto logged = [&](std::string_view pass) {
    testing::internal::CaptureStderr();
    vpncmd(script, pass, 1s);
    return testing::internal::GetCapturedStderr();
  };
  const std::string timed_out = logged(password);
  EXPECT_EQ("error: vpncmd: " + tool_.path().string() + " did not end within 1 s and was killed\n",
            timed_out);

  tool_.make_unstartable();
  const std::string unstartable = logged(password);
  EXPECT_EQ("error: vpncmd: " + tool_.path().string() +
                " could not be run: " + std::string(kUnstartableToolError) + "\n",
            unstartable);

  const std::string refused = logged(password + "\t/OUT:leak");
  EXPECT_NE(std::string::npos, refused.find("error: vpncmd: not started")) << refused;

  for (const std::string& line : {timed_out, unstartable, refused}) {
    EXPECT_EQ(std::string::npos, line.find("Secret")) << line;
    EXPECT_EQ(std::string::npos, line.find("hub-secret")) << line;
  }
}

TEST_F(VpncmdTest, ManyRunsAtOnceAreEachRecorded) {
  tool_.on_any().succeed();
  constexpr int kRuns = 8;
  std::vector<std::thread> threads;
  std::vector<CommandResult> results(kRuns);
  for (int i = 0; i < kRuns; ++i) {
    threads.emplace_back([i, &results] { results[i] = vpncmd("Run " + std::to_string(i), "pw"); });
  }
  for (std::thread& thread : threads) thread.join();

  std::set<std::string> expected, received;
  for (int i = 0; i < kRuns; ++i) {
    EXPECT_EQ(0, results[i].code);
    expected.insert("Run " + std::to_string(i) + "\n");
  }
  for (const std::string& script : tool_.scripts()) received.insert(script);
  EXPECT_EQ(expected, received);
}

// The stand-in's own rules, on which the HTTP tests rely.
TEST_F(VpncmdTest, StandInAnswersByTheFirstMatchingRule) {
  tool_.on("HubList").password("right").answer(0, "hubs for right\n");
  tool_.on("HubList").answer(3, "", "wrong password\n");
  tool_.on("Hub DEFAULT").succeed("Hub selected\n");

  EXPECT_EQ("hubs for right\n", vpncmd("HubList", "right").stdout_text);
  const CommandResult wrong = vpncmd("HubList", "wrong");
  EXPECT_EQ(3, wrong.code);
  EXPECT_EQ("wrong password\n", wrong.stderr_text);
  // Each command is answered by its own rule; no rule matches Online: code 1.
  const CommandResult selected = vpncmd("Hub DEFAULT\nOnline", "");
  EXPECT_EQ(1, selected.code);
  EXPECT_EQ("Hub selected\nThe command completed successfully.\n\n", selected.stdout_text);
  // No rule matches: code 1 and no output.
  const CommandResult unmatched = vpncmd("ServerStatusGet", "");
  EXPECT_EQ(1, unmatched.code);
  EXPECT_EQ("", unmatched.stdout_text);
  EXPECT_EQ("", unmatched.stderr_text);

  EXPECT_EQ(std::vector<std::string>(
                {"HubList\n", "HubList\n", "Hub DEFAULT\nOnline\n", "ServerStatusGet\n"}),
            tool_.scripts());
  EXPECT_EQ("wrong", tool_.runs()[1].password());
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
    // A tool argument is judged as a quoted value is, within its length cap.
    EXPECT_EQ(c.passes_quoted, is_safe_tool_argument(c.value)) << c.value;
    for (const Quoting quoting : {Quoting::kBare, Quoting::kQuoted}) {
      const bool quoted = quoting == Quoting::kQuoted;
      const bool passes = quoted ? c.passes_quoted : c.passes_unquoted;
      SCOPED_TRACE(testing::Message() << "value \"" << c.value << "\" quoted " << quoted);
      if (passes) {
        EXPECT_NO_THROW(check_command_value(c.value, quoting));
        continue;
      }
      try {
        check_command_value(c.value, quoting);
        ADD_FAILURE() << "passed";
      } catch (const ApiError& e) {
        EXPECT_EQ(400, e.status());
        EXPECT_EQ("Недопустимые символы в значении", e.detail());
      }
    }
  }
}

}  // namespace
