// The user page over HTTP with the stand-in tool: the merged reading, edits,
// turning a user off (and its sessions with it) and on, and the user list
// with states.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/tool_transcript.h"
#include "support/http_requests.h"
#include "support/http_test_server.h"
#include "support/tool_fixture.h"
#include "support/tool_scenario.h"

namespace {

constexpr const char* kUserList = R"(UserList command - Get List of Users
Item            |Value
----------------+-------------------------
User Name       |alice
Full Name       |Alice Example
Group Name      |staff
Description     |sales laptop
Auth Method     |Password Authentication
Num Logins      |3
Last Login      |(None)
Expiration Date |2026-12-31 (Thu) 23:59:59
Transfer Bytes  |5,684
Transfer Packets|110
----------------+-------------------------
User Name       |bob
Full Name       |
Group Name      |-
Description     |
Auth Method     |RADIUS Authentication
Num Logins      |0
Last Login      |2026-12-21 (Mon) 02:36:10
Expiration Date |No Expiration
Transfer Bytes  |0
Transfer Packets|0
)";

constexpr const char* kAliceGet = R"(UserGet command - Get User Information
Item                         |Value
-----------------------------+-------------------------
User Name                    |alice
Full Name                    |Alice Example
Description                  |sales laptop
Group Name                   |staff
Expiration Date              |2026-12-31 (Thu) 23:59:59
Auth Type                    |Password Authentication
-----------------------------+-------------------------
Created on                   |2026-12-21 (Mon) 02:35:55
Updated on                   |2026-12-21 (Mon) 02:35:56
Outgoing Unicast Packets     |27 packets
Outgoing Unicast Total Size  |1,134 bytes
Outgoing Broadcast Packets   |0 packets
Outgoing Broadcast Total Size|0 bytes
Incoming Unicast Packets     |27 packets
Incoming Unicast Total Size  |1,134 bytes
Incoming Broadcast Packets   |56 packets
Incoming Broadcast Total Size|3,416 bytes
Number of Logins             |3

Security Policy Set for this User
Policy name                    |Simple description of policy                   |Setting value
-------------------------------+-----------------------------------------------+-------------
Access                         |Allow Access                                   |No
MaxConnection                  |Maximum Number of TCP Connections              |4
)";

constexpr const char* kBobGet = R"(UserGet command - Get User Information
Item                         |Value
-----------------------------+-------------------------
User Name                    |bob
Full Name                    |
Description                  |
Expiration Date              |(None)
Auth Type                    |RADIUS Authentication
Number of Logins             |0
)";

constexpr const char* kSessions = R"(SessionList command - Get List of Connected Sessions
Item            |Value
----------------+-----------------
Session Name    |SID-SECURENAT-1
Location        |SecureNAT Session
User Name       |SecureNAT
----------------+-----------------
Session Name    |SID-ALICE-2
User Name       |alice
----------------+-----------------
Session Name    |SID-BOB-3
User Name       |bob
----------------+-----------------
Session Name    |SID-ALICE-[L2TP]-4
User Name       |ALICE
)";

class UsersHttpTest : public HttpServerTest {
 protected:
  UsersHttpTest() { use_utc(); }
  HttpClient http_ = signed_in_client();
  ToolScenario tool_{base_dir()};
};

TEST_F(UsersHttpTest, DetailMergesUserListAndUserGet) {
  answer_steps(tool_, "H1", {{"UserList", kUserList}, {"UserGet alice", kAliceGet}});
  HttpReply reply = http_.get("/api/softether/hubs/H1/users/alice");
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(commands_of({"Hub H1\nUserList\nUserGet alice\n"}), tool_.commands());
  Json user = reply.json()["user"];
  EXPECT_EQ("Alice Example", user["realname"]);
  EXPECT_EQ("sales laptop", user["note"]);
  EXPECT_EQ("staff", user["group"]);
  EXPECT_EQ("2026-12-31T23:59:59+00:00", user["expires"]);
  EXPECT_EQ(nullptr, user["last_login"]);
  EXPECT_EQ("2026-12-21T02:35:56+00:00", user["updated"]);
  EXPECT_EQ(5684, user["transfer_bytes"]);
  EXPECT_EQ(3, user["num_logins"]);
  EXPECT_EQ(1134, user["traffic"]["outgoing"]["unicast_bytes"]);
  EXPECT_EQ(3416, user["traffic"]["incoming"]["broadcast_bytes"]);
  EXPECT_EQ(false, user["enabled"]);
  EXPECT_EQ(nullptr, user["quota"]);
  EXPECT_EQ("+00:00", reply.json()["server_time_zone"]["utc_offset"]);
}

TEST_F(UsersHttpTest, UnknownUserIsNotFound) {
  answer_steps(
      tool_, "H1",
      {{"UserList", kUserList},
       {"UserGet nobody", "Error occurred. (Error code: 29)\nObject not found.\n", false}});
  HttpReply reply = http_.get("/api/softether/hubs/H1/users/nobody");
  EXPECT_EQ(404, reply.status);
  EXPECT_EQ("Пользователь nobody не найден в хабе H1", reply.json()["detail"]);
  EXPECT_EQ(29, reply.json()["error_code"]);
}

TEST_F(UsersHttpTest, EditSendsNamesGroupAndExpiryInOneRun) {
  answer_steps(tool_, "H1", {{"UserSet alice", ""}, {"UserExpiresSet alice", ""}});
  HttpReply reply = http_.put("/api/softether/hubs/H1/users/alice",
                              Json{{"realname", "Алиса Пример"},
                                   {"note", ""},
                                   {"group", ""},
                                   {"expires", "2027-01-01T03:00:00+03:00"}});
  ASSERT_EQ(200, reply.status) << reply.body;
  // The tool keeps /NOTE:"" as a quote mark; none is how it takes the empty text.
  EXPECT_EQ(commands_of({"Hub H1\nUserSet alice /GROUP:none /REALNAME:\"Алиса "
                         "Пример\" /NOTE:none\nUserExpiresSet alice "
                         "/EXPIRES:\"2027/01/01 00:00:00\"\n"}),
            tool_.commands());
}

// The current values come from the one user, not from the hub's list.
TEST_F(UsersHttpTest, PartialEditKeepsTheOtherValues) {
  answer_steps(tool_, "H1",
               {{"UserList", kUserList}, {"UserGet alice", kAliceGet}, {"UserSet alice", ""}});
  ASSERT_EQ(200, http_.put("/api/softether/hubs/H1/users/alice", Json{{"note", "new"}}).status);
  EXPECT_EQ(commands_of({"Hub H1\nUserGet alice\n",
                         "Hub H1\nUserSet alice /GROUP:staff /REALNAME:\"Alice Example\" "
                         "/NOTE:\"new\"\n"}),
            tool_.commands());
}

TEST_F(UsersHttpTest, BadValuesAreRefusedBeforeAnyRun) {
  expect_refusals(
      http_,
      {
          {"PUT", "/api/softether/hubs/H1/users/alice", R"({"realname":"a\"b"})", 400},
          {"PUT", "/api/softether/hubs/H1/users/alice", R"({"group":"two words"})", 400},
          {"PUT", "/api/softether/hubs/H1/users/alice", R"({"realname":"/REALNAME:x"})", 400,
           "Поле «Полное имя»: значение не может начинаться с «/»"},
          {"PUT", "/api/softether/hubs/H1/users/alice", R"({"note":")" + repeat("x", 256) + R"("})",
           400, "Поле «Описание»: не более 255 символов"},
          {"PUT", "/api/softether/hubs/H1/users/alice", R"({"expires":"2026-02-30T00:00:00Z"})",
           400},
          {"PUT", "/api/softether/hubs/H1/users/alice", R"({"expires":"2026-12-31 23:59:59"})", 400,
           "Поле «Срок действия»: ожидается дата и время с часовым поясом, 2000–2099 годы"},
          {"PUT", "/api/softether/hubs/H1/users/alice", R"({"expires":1767225599})", 422,
           "Поле «Срок действия»: ожидается строка или null"},
          {"PUT", "/api/softether/hubs/H1/users/alice", "{}", 400},
          {"POST", "/api/softether/hubs/H1/users",
           R"({"username":"u","password":"p","expires":"tomorrow"})", 400},
      });
  EXPECT_TRUE(tool_.scripts().empty());
}

// Alice has a policy of her own: only its Access changes, off and on.
TEST_F(UsersHttpTest, DisableSetsThePolicyThenDisconnectsEverySessionOfTheUser) {
  answer_steps(tool_, "H1",
               {{"UserGet alice", kAliceGet},
                {"UserPolicySet alice", ""},
                {"SessionList", kSessions},
                {"SessionDisconnect", ""}});
  HttpReply reply = http_.post("/api/softether/hubs/H1/users/alice/disable", Json::object());
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ((Json{"SID-ALICE-2", "SID-ALICE-[L2TP]-4"}), reply.json()["disconnected"]);
  EXPECT_EQ(commands_of({"Hub H1\nUserGet alice\n",
                         "Hub H1\nUserPolicySet alice /NAME:Access /VALUE:no\nSessionList\n",
                         "Hub H1\nSessionDisconnect SID-ALICE-2\nSessionDisconnect "
                         "SID-ALICE-[L2TP]-4\n"}),
            tool_.commands());

  tool_.clear_runs();
  ASSERT_EQ(200, http_.post("/api/softether/hubs/H1/users/alice/enable", Json::object()).status);
  EXPECT_EQ(commands_of({"Hub H1\nUserGet alice\n",
                         "Hub H1\nUserPolicySet alice /NAME:Access /VALUE:yes\n"}),
            tool_.commands());
}

// A group member has no policy of its own: turning it off gives it the hub's
// default one, which would stand in for the group's. Turning it on removes
// that policy again, and turning on a user that is on sets none.
TEST_F(UsersHttpTest, OffAndOnAgainLeavesAGroupMemberWithoutAPolicyOfItsOwn) {
  const std::string user = "/api/softether/hubs/HUB2/users/user3";
  {
    ToolScenario on(base_dir());
    on.on_command("Hub").succeed();
    on.on_command("UserGet").answer(0, tool_fixture("user_get_in_group"));
    on.on_command("UserPolicySet").answer(0, tool_fixture("user_policy_set_access_no"));
    on.on_command("SessionList").answer(0, tool_fixture("session_list_empty"));
    ASSERT_EQ(200, http_.post(user + "/disable", Json::object()).status);
    EXPECT_EQ(commands_of({"Hub HUB2\nUserGet user3\n",
                           "Hub HUB2\nUserPolicySet user3 /NAME:Access /VALUE:no\nSessionList\n"}),
              on.commands());
  }
  {
    ToolScenario off(base_dir());
    off.on_command("Hub").succeed();
    off.on_command("UserGet").answer(0, tool_fixture("user_get_turned_off"));
    off.on_command("UserPolicyRemove").answer(0, tool_fixture("user_policy_remove"));
    ASSERT_EQ(200, http_.post(user + "/enable", Json::object()).status);
    EXPECT_EQ(commands_of({"Hub HUB2\nUserGet user3\n", "Hub HUB2\nUserPolicyRemove user3\n"}),
              off.commands());
  }
  ToolScenario on_again(base_dir());
  on_again.on_command("Hub").succeed();
  on_again.on_command("UserGet").answer(0, tool_fixture("user_get_in_group"));
  ASSERT_EQ(200, http_.post(user + "/enable", Json::object()).status);
  EXPECT_EQ(commands_of({"Hub HUB2\nUserGet user3\n"}), on_again.commands());
}

// What the panel remembers of a user it turned off goes with the user: a new
// user of that name, turned off by a policy of its own, keeps that policy.
TEST_F(UsersHttpTest, ADeletedUsersMadePolicyIsForgotten) {
  const std::string user = "/api/softether/hubs/HUB2/users/user3";
  {
    ToolScenario off(base_dir());
    off.on_command("Hub").succeed();
    off.on_command("UserGet").answer(0, tool_fixture("user_get_in_group"));
    off.on_command("UserPolicySet").answer(0, tool_fixture("user_policy_set_access_no"));
    off.on_command("SessionList").answer(0, tool_fixture("session_list_empty"));
    off.on_command("UserDelete").succeed();
    ASSERT_EQ(200, http_.post(user + "/disable", Json::object()).status);
    ASSERT_EQ(200, http_.del(user).status);
  }
  ToolScenario on(base_dir());
  on.on_command("Hub").succeed();
  on.on_command("UserGet").answer(0, tool_fixture("user_get_turned_off"));
  on.on_command("UserPolicySet").answer(0, tool_fixture("user_policy_set_access_no"));
  ASSERT_EQ(200, http_.post(user + "/enable", Json::object()).status);
  EXPECT_EQ(commands_of({"Hub HUB2\nUserGet user3\n",
                         "Hub HUB2\nUserPolicySet user3 /NAME:Access /VALUE:yes\n"}),
            on.commands());
}

// A user that cannot be read is left alone.
TEST_F(UsersHttpTest, FailedDisableDisconnectsNothing) {
  answer_steps(tool_, "H1",
               {{"UserGet ghost", "Error occurred. (Error code: 29)\n", false},
                {"UserPolicySet ghost", ""},
                {"SessionList", kSessions},
                {"SessionDisconnect", ""}});
  EXPECT_EQ(404, http_.post("/api/softether/hubs/H1/users/ghost/disable", Json::object()).status);
  EXPECT_EQ(commands_of({"Hub H1\nUserGet ghost\n"}), tool_.commands());
}

// The hub's UserList costs as much as the hub's user list page: what reads
// or changes one user reads that user alone. (The user page itself needs the
// last login, which only UserList prints.)
TEST_F(UsersHttpTest, OneUsersReadingsRunNoUserList) {
  answer_steps(tool_, "H1",
               {{"UserList", kUserList},
                {"UserGet alice", kAliceGet},
                {"UserSet alice", ""},
                {"UserPolicySet alice", ""},
                {"SessionList", kSessions},
                {"SessionDisconnect", ""},
                {"GroupUnjoin alice", ""}});
  const std::string user = "/api/softether/hubs/H1/users/alice";
  struct Case {
    const char* method;
    std::string target;
    const char* body;
  } cases[] = {
      {"PUT", user, R"({"note":"new"})"},
      {"PUT", user + "/quota", R"({"limit_bytes":1000000,"period":"day"})"},
      {"GET", user + "/quota", nullptr},
      {"POST", user + "/quota/reset", "{}"},
      {"DELETE", user + "/quota", nullptr},
      {"POST", user + "/disable", "{}"},
      {"POST", user + "/enable", "{}"},
      {"DELETE", "/api/softether/hubs/H1/groups/staff/members/alice", nullptr},
  };
  for (const Case& c : cases) {
    tool_.clear_runs();
    HttpReply reply = send(http_, c.method, c.target.c_str(), c.body);
    EXPECT_EQ(200, reply.status) << c.method << " " << c.target << ": " << reply.body;
    for (const std::string& command : tool_.commands())
      EXPECT_NE("UserList", command) << c.method << " " << c.target;
  }
}

TEST_F(UsersHttpTest, StatesReadEveryUsersPolicy) {
  answer_steps(tool_, "H1",
               {{"UserList", kUserList}, {"UserGet alice", kAliceGet}, {"UserGet bob", kBobGet}});
  HttpReply reply = http_.get("/api/softether/hubs/H1/user-states");
  ASSERT_EQ(200, reply.status) << reply.body;
  Json users = reply.json()["users"];
  ASSERT_EQ(2u, users.size());
  EXPECT_EQ(false, users[0]["enabled"]);
  EXPECT_EQ(true, users[1]["enabled"]);
  EXPECT_EQ(nullptr, users[1]["group"]);
  EXPECT_EQ("2026-12-21T02:36:10+00:00", users[1]["last_login"]);
  // Each user's reading on its own, so that one that is gone does not hide the rest.
  EXPECT_EQ(commands_of({"Hub H1\nUserList\n", "Hub H1\nUserGet alice\n", "Hub H1\nUserGet bob\n"}),
            tool_.commands());
}

}  // namespace
