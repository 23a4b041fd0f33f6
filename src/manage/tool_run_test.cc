/*
 * Checks the judging of runs without starting the tool: results are put together from hand-written
 * command outputs, then passed to the functions that count, find and judge commands. The helpers
 * keep such a result consistent, with its code and text derived from the commands in it.
 */
#include "manage/tool_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The name is the first word of the line; for "HubList", which has no space, it is the whole line.
CommandOutput ran(const char* line, int code, const char* text = "") {
  const std::string whole = line;
  return {whole.substr(0, whole.find(' ')), whole, text, code};
}

// The run's code is that of its last command, or -1 when none ran, as the cases for an unstarted
// tool need. The texts are joined before the commands are moved into the result.
CommandResult run_of(std::vector<CommandOutput> commands, RunFailure failure = RunFailure::kNone) {
  CommandResult result;
  result.code = commands.empty() ? -1 : commands.back().code;
  for (const CommandOutput& command : commands) result.stdout_text += command.text;
  result.commands = std::move(commands);
  result.failure = failure;
  return result;
}

constexpr const char* kMarker = "The command completed successfully.\n\n";

// Each command is judged by its own code: a marker the text holds (a hub's
// message, a note) proves nothing, and a command that never ran is no
// success.
TEST(ToolRunTest, EveryCommandMustHaveRunAndSucceeded) {
  struct Case {
    const char* script;
    CommandResult result;
    bool succeeded;
  } cases[] = {
      {"Hub H1\nUserDelete alice",
       run_of({ran("Hub H1", 0, kMarker), ran("UserDelete alice", 0, kMarker)}), true},
      {"Hub H1\nUserDelete alice",
       run_of({ran("Hub H1", 0, kMarker), ran("UserDelete alice", 29, "Error occurred.\n")}),
       false},
      // Stopped at a failed selection: the change never ran.
      {"Hub H1\nUserDelete alice", run_of({ran("Hub H1", 8)}), false},
      // The run ended at its limit after the first command.
      {"Hub H1\nUserDelete alice", run_of({ran("Hub H1", 0, kMarker)}, RunFailure::kTimedOut),
       false},
      {"Hub H1\nSetHubMessage x",
       run_of({ran("Hub H1", 0, kMarker), ran("SetHubMessage x", 38, kMarker)}), false},
      // The empty line after a command is no command.
      {"HubCreate H1 /PASSWORD:\n", run_of({ran("HubCreate H1 /PASSWORD:", 0, kMarker)}), true},
      {"HubList", run_of({}, RunFailure::kNotStarted), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.succeeded, every_command_succeeded(c.script, c.result)) << c.script;
}

TEST(ToolRunTest, FindsACommandByItsNameOrItsWholeLine) {
  const CommandResult result =
      run_of({ran("Hub H1", 0, "selected"), ran("ProtoOptionsGet OpenVPN", 0, "openvpn"),
              ran("ProtoOptionsGet SSTP", 0, "sstp"), ran("UserGet alice", 29, "missing")});
  // Two commands match this name, and the first one that ran wins.
  EXPECT_EQ("openvpn", command_text(result, "ProtoOptionsGet"));
  // The whole line in lower case picks the second of them.
  EXPECT_EQ("sstp", command_text(result, "protooptionsget sstp"));
  EXPECT_EQ("missing", command_text(result, "UserGet"));
  // "UserGet alice" begins with "User", but the next character is not a space, so nothing is found
  // and the text is empty.
  EXPECT_EQ("", command_text(result, "User"));
  EXPECT_EQ("", command_text(result, "HubList"));
  EXPECT_TRUE(command_succeeded(result, "Hub"));
  // The command ran and printed text, but its code 29 makes it a failure; HubList below fails
  // because it never ran.
  EXPECT_FALSE(command_succeeded(result, "UserGet"));
  EXPECT_FALSE(command_succeeded(result, "HubList"));
}

TEST(ToolRunTest, AFailedRunEndsTheRequestThroughTheFailureTable) {
  const CommandResult missing = run_of(
      {ran("Hub H1", 0, kMarker), ran("UserDelete bob", 29, "Error occurred. (Error code: 29)\n")},
      RunFailure::kRefused);
  try {
    // Code 29 says only that an object is missing; the subject passed here makes it a user in the
    // sentence checked below.
    judged(missing, "Hub H1\nUserDelete bob", {Target::kUser, "H1", "bob"});
    FAIL() << "a failed change passed";
  } catch (const ApiError& error) {
    EXPECT_EQ(404, error.status());
    EXPECT_EQ("Пользователь bob не найден в хабе H1", error.detail());
  }
  // A successful run comes back with its text unchanged.
  const CommandResult done = run_of({ran("HubList", 0, kMarker)});
  EXPECT_EQ(kMarker, judged(done, "HubList").stdout_text);
}

}  // namespace
