#include "manage/change_run.h"

#include <gtest/gtest.h>

#include "support/tool_banner.h"
#include "support/tool_fixture.h"

namespace {

// What the tool prints when the hub is selected and the change after it fails.
constexpr const char* kSelectedThenFailed = R"(VPN Server>Hub H1
Hub command - Select Virtual Hub to Manage
The Virtual Hub "H1" has been selected.
The command completed successfully.

VPN Server/H1>UserDelete alice
UserDelete command - Delete User
Error occurred. (Error code: 29)
Object not found.

VPN Server/H1>
)";

// ... and when both succeed.
constexpr const char* kSelectedThenDone = R"(VPN Server>Hub H1
Hub command - Select Virtual Hub to Manage
The Virtual Hub "H1" has been selected.
The command completed successfully.

VPN Server/H1>UserDelete alice
UserDelete command - Delete User
The command completed successfully.

VPN Server/H1>
)";

// Captured from the real tool: an update whose middle command failed, and a
// creation under a name that exists already.
const std::string kRealUpdateMidFailure = real_tool_output(R"out(VPN Server>Hub DEFAULT
Hub command - Select Virtual Hub to Manage
The Virtual Hub "DEFAULT" has been selected.
The command completed successfully.

VPN Server/DEFAULT>CascadeSet c1 /SERVER:127.0.0.1:443 /HUB:HUB2
CascadeSet command - Set the Destination for Cascade Connection
The command completed successfully.

VPN Server/DEFAULT>CascadeUsernameSet nosuch /USERNAME:bob
CascadeUsernameSet command - Set User Name to Use Connection of Cascade Connection
Error occurred. (Error code: 29)
Object not found.
VPN Server/DEFAULT>CascadePasswordSet c1 /PASSWORD:pw /TYPE:standard
CascadePasswordSet command - Set User Authentication Type of Cascade Connection to Password Authentication
The command completed successfully.

VPN Server/DEFAULT>
VPN Server/DEFAULT>
)out");

const std::string kRealCreateExisting = tool_fixture("cascade_create_existing");

TEST(ChangeRunTest, EveryCommandNeedsItsMarker) {
  struct Case {
    const char* script;
    int code;
    const char* output;
    bool completed;
  } cases[] = {
      {"Hub H1\nUserDelete alice", 0, kSelectedThenDone, true},
      {"Hub H1\nUserDelete alice", 29, kSelectedThenFailed, false},
      // The exit code is not consulted either way.
      {"Hub H1\nUserDelete alice", 1, kSelectedThenDone, true},
      {"HubDelete H1", 0, "Error occurred. (Error code: 8)\n", false},
      {"HubDelete H1", 0, "", false},
      {"HubDelete H1", -1, "The command completed successfully.", true},
      // The empty line after a command is no command.
      {"HubCreate H1 /PASSWORD:\n", 0, "The command completed successfully.\n", true},
      {"Hub H1\nOnline", 0,
       "The command completed successfully.The command completed successfully.", true},
      {"Hub H1\nOnline", 0, "The command completed successfully", false},
  };
  for (const Case& c : cases) {
    CommandResult result{c.code, c.output, ""};
    EXPECT_EQ(c.completed, every_command_completed(c.script, result)) << c.script << "\n"
                                                                      << c.output;
  }
}

TEST(ChangeRunTest, RealFailuresAfterTheHubSelection) {
  EXPECT_FALSE(
      every_command_completed("Hub DEFAULT\nCascadeSet c1 /SERVER:127.0.0.1:443 /HUB:HUB2\n"
                              "CascadeUsernameSet nosuch /USERNAME:bob\nCascadePasswordSet c1 "
                              "/PASSWORD:pw /TYPE:standard\n",
                              CommandResult{0, kRealUpdateMidFailure, ""}));
  EXPECT_FALSE(every_command_completed(
      "Hub DEFAULT\nCascadeCreate link1 /SERVER:127.0.0.1:443 /HUB:HUB2 /USERNAME:user1\n",
      CommandResult{59, kRealCreateExisting, ""}));
}

}  // namespace
