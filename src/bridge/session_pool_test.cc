#include "bridge/session_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bridge/run_scope.h"
#include "core/settings.h"
#include "support/platform.h"
#include "support/temp_dir.h"
#include "support/tool_scenario.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kMarker = "The command completed successfully.\n\n";

// The stand-in in a fresh BASE_DIR and a pool of two held sessions.
class SessionPoolTest : public testing::Test {
 protected:
  SessionPoolTest() : previous_(BASE_DIR), sessions_(VPNCMD_SESSIONS) {
    set_base_dir(dir_.path());
    VPNCMD_SESSIONS = 2;
  }
  ~SessionPoolTest() override {
    pool_.close_all();
    VPNCMD_SESSIONS = sessions_;
    set_base_dir(previous_);
  }

  // Runs `script` on a thread of its own, for client `client`.
  std::future<CommandResult> start(std::string client, std::string script,
                                   RunWeight weight = RunWeight::kLight) {
    return std::async(std::launch::async, [this, client, script, weight] {
      RunClientScope scope(client);
      if (weight == RunWeight::kHeavy) {
        HeavyRunScope heavy;
        return pool_.run(script, "pw", 10s);
      }
      return pool_.run(script, "pw", 10s);
    });
  }

  // True once `count` scripts wait for a session, within five seconds.
  bool wait_until_waiting(std::size_t count) const {
    for (const auto give_up = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < give_up; std::this_thread::sleep_for(5ms))
      if (pool_.waiting() >= count) return true;
    return false;
  }

  TempDir dir_;
  std::filesystem::path previous_;
  int sessions_;
  ToolScenario tool_{dir_.path()};
  SessionPool pool_;
};

TEST_F(SessionPoolTest, HoldsOneSessionAndLeavesNoHubSelectedForTheNextScript) {
  tool_.on("UserList").succeed("alice\n");
  tool_.on("HubList").succeed("DEFAULT\n");
  EXPECT_EQ("alice\n" + std::string(kMarker), pool_.run("Hub H1\nUserList", "pw", 5s).stdout_text);
  EXPECT_EQ("DEFAULT\n" + std::string(kMarker), pool_.run("HubList", "pw", 5s).stdout_text);
  EXPECT_EQ(0, pool_.run("Hub H2\nUserList", "pw", 5s).code);
  ASSERT_EQ(1u, tool_.runs().size());
  // The echoed lines are no output; the bare Hub drops H1 before HubList.
  EXPECT_EQ("Hub H1\nUserList\nHub\nHubList\nHub H2\nUserList\n", tool_.runs()[0].input);
  EXPECT_EQ(1u, pool_.held());
}

// What the tool prints back of a script's password never leaves the runner,
// whichever command printed it; the outputs come in order, one per command.
TEST_F(SessionPoolTest, GivesEachCommandsOutputWithItsSecretsRedacted) {
  tool_.on("UserPasswordSet").answer(38, "Bad value /PASSWORD:s3cret-pw\n");
  const CommandResult result =
      pool_.run("Hub H1\nUserPasswordSet alice /PASSWORD:s3cret-pw", "pw", 5s);
  EXPECT_EQ(38, result.code);
  ASSERT_EQ(2u, result.commands.size());
  EXPECT_EQ("Hub", result.commands[0].name);
  EXPECT_EQ(0, result.commands[0].code);
  EXPECT_EQ("UserPasswordSet", result.commands[1].name);
  EXPECT_EQ(38, result.commands[1].code);
  for (const std::string& text :
       {result.stdout_text, result.commands[1].text, result.commands[1].line})
    EXPECT_EQ(std::string::npos, text.find("s3cret")) << text;
}

TEST_F(SessionPoolTest, StopsAtTheFirstFailedCommand) {
  tool_.on("Hub NOPE").answer(8, "Error occurred. (Error code: 8)\n");
  tool_.on("Online").succeed();
  const CommandResult result = pool_.run("Hub NOPE\nOnline", "pw", 5s);
  EXPECT_EQ(8, result.code);
  EXPECT_EQ("Error occurred. (Error code: 8)\n", result.stdout_text);
  EXPECT_EQ((std::vector<std::string>{"Hub NOPE"}), tool_.commands());
}

// Text the server prints may look like a frame; without the tool's CR and
// with more to come it never ends the command.
TEST_F(SessionPoolTest, AFrameInsideTheOutputDoesNotEndTheCommand) {
  tool_.on("UserGet")
      .answer(0, "Note|x\n[PROMPT:0:VPN Server/H1>]\n")
      .then_after(300ms, std::string("Full Name|Alice\n") + kMarker);
  const CommandResult result = pool_.run("Hub H1\nUserGet alice", "pw", 5s);
  EXPECT_EQ(0, result.code);
  EXPECT_EQ("Note|x\n[PROMPT:0:VPN Server/H1>]\nFull Name|Alice\n" + std::string(kMarker),
            result.stdout_text);
  EXPECT_EQ(0, pool_.run("Hub H1\nUserGet alice", "pw", 5s).code);
  EXPECT_EQ(1u, tool_.runs().size());
}

TEST_F(SessionPoolTest, ASessionKilledBetweenScriptsIsReplaced) {
  tool_.on("HubList").succeed("DEFAULT\n");
  ASSERT_EQ(0, pool_.run("HubList", "pw", 5s).code);
  const pid_t first = tool_.runs().at(0).pid;
  end_process(first);
  ASSERT_TRUE(process_gone(first));
  const CommandResult result = pool_.run("HubList", "pw", 5s);
  EXPECT_EQ(0, result.code);
  EXPECT_EQ("DEFAULT\n" + std::string(kMarker), result.stdout_text);
  EXPECT_EQ(2u, tool_.runs().size());
}

TEST_F(SessionPoolTest, ASessionKilledDuringAScriptFailsItAndTheNextWorks) {
  tool_.on("Slow").wait_for_release().succeed();
  tool_.on("HubList").succeed();
  ASSERT_EQ(0, pool_.run("HubList", "pw", 5s).code);
  bool held = false;
  std::thread killer([&] {
    held = tool_.wait_until_held(1, 5s);
    end_process(tool_.runs().at(0).pid);
  });
  const CommandResult killed = pool_.run("Slow", "pw", 5s);
  killer.join();
  ASSERT_TRUE(held);
  EXPECT_EQ(kKilledExitStatus, killed.code);
  // A change that was written is never sent again.
  EXPECT_EQ((std::vector<std::string>{"HubList", "Slow"}), tool_.commands());
  EXPECT_EQ(0, pool_.run("HubList", "pw", 5s).code);
}

// Once the tool has lost its connection it fails every later command with
// code 3, the server back or not (seen with the real tool): a session whose
// command failed for want of a connection is never held again. A script that
// nothing took effect of is run once more on a fresh session; one that
// changed something is not.
TEST_F(SessionPoolTest, ASessionThatLostItsConnectionIsDropped) {
  constexpr const char* kLost =
      "Error occurred. (Error code: 3)\nConnection has been disconnected.\n";
  tool_.on("HubList").succeed("DEFAULT\n");
  tool_.on("UserCreate").succeed();
  ASSERT_EQ(0, pool_.run("HubList", "pw", 5s).code);

  tool_.on("UserPasswordSet").answer(3, kLost);
  const CommandResult changed = pool_.run("Hub H1\nUserCreate a\nUserPasswordSet a", "pw", 5s);
  EXPECT_EQ(3, changed.code);
  EXPECT_EQ(RunFailure::kNoConnection, changed.failure);
  EXPECT_EQ(1u, tool_.runs().size()) << "a change that was made is never sent again";
  EXPECT_EQ(0u, pool_.held());

  ASSERT_EQ(0, pool_.run("HubList", "pw", 5s).code);
  ASSERT_EQ(2u, tool_.runs().size());
  tool_.on("Hub H1").answer(1, "Error occurred. (Error code: 1)\n");
  const CommandResult selected = pool_.run("Hub H1\nUserList", "pw", 5s);
  EXPECT_EQ(1, selected.code);
  const std::vector<ToolRun> runs = tool_.runs();
  ASSERT_EQ(3u, runs.size()) << "a fresh session takes the script over";
  EXPECT_EQ((std::vector<std::string>{"HubList", "Hub H1"}), runs[1].commands());
  EXPECT_EQ((std::vector<std::string>{"Hub H1"}), runs[2].commands());
  EXPECT_EQ(0u, pool_.held());
}

TEST_F(SessionPoolTest, AHangingCommandEndsAtItsLimitWithItsProcessGroup) {
  tool_.on("Hang").hang();
  tool_.on("HubList").succeed();
  const auto start = std::chrono::steady_clock::now();
  const CommandResult result = pool_.run("Hang", "pw", 1s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(-1, result.code);
  EXPECT_EQ("Timeout", result.stderr_text);
  ASSERT_EQ(1u, tool_.runs().size());
  EXPECT_NE(0, tool_.runs()[0].grandchild_pid);
  EXPECT_TRUE(tool_.runs()[0].ended());
  EXPECT_EQ(0, pool_.run("HubList", "pw", 5s).code);
  EXPECT_EQ(1u, pool_.idle_pids().size());
}

TEST_F(SessionPoolTest, SessionsOfAnotherPasswordAreClosed) {
  tool_.on_any().succeed();
  ASSERT_EQ(0, pool_.run("HubList", "old", 5s).code);
  ASSERT_EQ(0, pool_.run("HubList", "new", 5s).code);
  const std::vector<ToolRun> runs = tool_.runs();
  ASSERT_EQ(2u, runs.size());
  EXPECT_EQ("old", runs[0].password());
  EXPECT_EQ("new", runs[1].password());
  EXPECT_TRUE(runs[0].ended());
  EXPECT_EQ(std::vector<pid_t>{runs[1].pid}, pool_.idle_pids());
}

TEST_F(SessionPoolTest, SignInFailuresAndForeignLanguageAreReported) {
  tool_.on_any().succeed();
  tool_.accept_only({"right"});
  const CommandResult refused = pool_.run("HubList", "wrong", 5s);
  EXPECT_EQ(12, refused.code);
  EXPECT_NE(std::string::npos, refused.stdout_text.find("Error code: 12"));
  EXPECT_EQ(0u, pool_.held());

  tool_.set_banner("Version 5.01 Build 9674   (Japanese)\n\n");
  const CommandResult foreign = pool_.run("HubList", "right", 5s);
  EXPECT_EQ(-1, foreign.code);
  EXPECT_NE(std::string::npos, foreign.stderr_text.find("lang.config"));
}

TEST_F(SessionPoolTest, ScriptsRunTogetherShareOneSession) {
  VPNCMD_SESSIONS = 0;  // a one-off session, for all of them
  tool_.on("CascadeList").succeed("c1\nc2\n");
  tool_.on("CascadeGet").succeed();
  std::vector<int> codes;
  pool_.run_together("pw", 5s, [&](const auto& run) {
    codes.push_back(run("Hub H1\nCascadeList").code);
    codes.push_back(run("Hub H1\nCascadeGet c1").code);
    codes.push_back(run("Hub H1\nCascadeGet c2").code);
  });
  EXPECT_EQ((std::vector<int>{0, 0, 0}), codes);
  ASSERT_EQ(1u, tool_.runs().size());
  EXPECT_TRUE(tool_.runs()[0].ended());
  EXPECT_EQ(0u, pool_.held());
}

// One client's scripts fill the whole pool while nobody else waits; once
// another client waits, the next free session goes to it, not to the flood's
// next script that came first.
TEST_F(SessionPoolTest, AClientFloodingThePoolDoesNotKeepAnotherWaiting) {
  VPNCMD_SESSIONS = 4;
  tool_.on("Slow").wait_for_release().succeed();
  tool_.on("Quick").succeed();
  std::vector<std::future<CommandResult>> flood;
  for (int i = 0; i < 4; ++i) flood.push_back(start("flood", "Slow"));
  ASSERT_TRUE(tool_.wait_until_held(4, 5s));
  flood.push_back(start("flood", "Slow"));
  ASSERT_TRUE(wait_until_waiting(1));
  std::future<CommandResult> other = start("other", "Quick");
  ASSERT_TRUE(wait_until_waiting(2));

  end_process(tool_.runs().at(0).pid);
  ASSERT_EQ(std::future_status::ready, other.wait_for(5s)) << "the other client still waits";
  EXPECT_EQ(0, other.get().code);
  tool_.release();
  int killed = 0;
  for (std::future<CommandResult>& run : flood) {
    const int code = run.get().code;
    if (code == kKilledExitStatus)
      ++killed;
    else
      EXPECT_EQ(0, code);
  }
  EXPECT_EQ(1, killed);
}

// A heavy script never takes the last session that is not lent out, so a
// light one finds it even from the same client; with one session held,
// heavy scripts still run.
TEST_F(SessionPoolTest, HeavyScriptsLeaveTheLastSessionToLightOnes) {
  tool_.on("Slow").wait_for_release().succeed();
  tool_.on("Quick").succeed();
  std::future<CommandResult> first = start("one", "Slow", RunWeight::kHeavy);
  std::future<CommandResult> second = start("one", "Slow", RunWeight::kHeavy);
  ASSERT_TRUE(tool_.wait_until_held(1, 5s));
  ASSERT_TRUE(wait_until_waiting(1));
  std::future<CommandResult> light = start("one", "Quick");
  ASSERT_EQ(std::future_status::ready, light.wait_for(5s)) << "the light script still waits";
  EXPECT_EQ(0, light.get().code);
  EXPECT_EQ(1u, pool_.waiting());
  tool_.release();
  EXPECT_EQ(0, first.get().code);
  EXPECT_EQ(0, second.get().code);

  VPNCMD_SESSIONS = 1;
  EXPECT_EQ(0, start("one", "Quick", RunWeight::kHeavy).get().code);
}

}  // namespace
