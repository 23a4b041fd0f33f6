// The user and session operations of a hub over HTTP with the stand-in tool.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/http_test_server.h"
#include "support/platform.h"
#include "support/tool_scenario.h"

namespace {

constexpr const char* kDone = "The command completed successfully.\n\n";
constexpr const char* kSelected =
    "Hub command - Select Virtual Hub to Manage\nThe Virtual Hub \"H1\" has been selected.\n"
    "The command completed successfully.\n\n";

constexpr const char* kSessionList = R"(VPN Server/H1>SessionList
SessionList command - Get List of Connected Sessions
Item            |Value
----------------+------------------------------
Session Name    |SID-LOCALBRIDGE-1
VLAN ID         |-
Location        |Local Session
User Name       |Local Bridge
Source Host Name|Ethernet Bridge
Transfer Bytes  |0
----------------+------------------------------
Session Name    |SID-ALICE-[L2TP]-3
User Name       |alice
Source Host Name|203.0.113.7
Transfer Bytes  |1,234,567
The command completed successfully.

VPN Server/H1>
)";

constexpr const char* kUserList = R"(VPN Server/H1>UserList
UserList command - Get List of Users
Item            |Value
----------------+-----------------------
User Name       |alice
Full Name       |
Group Name      |-
Auth Method     |Password Authentication
Num Logins      |0
----------------+-----------------------
User Name       |bob
Full Name       |-
Num Logins      |12
Transfer Bytes  |0
The command completed successfully.

VPN Server/H1>
)";

class HubUsersHttpTest : public HttpServerTest {
 protected:
  HttpClient http_ = signed_in_client();
};

TEST_F(HubUsersHttpTest, ListsSessionsFromTheTable) {
  store_password("secret");
  ToolScenario tool(base_dir());
  tool.on("SessionList").answer(0, std::string(kSelected) + kSessionList);
  HttpReply reply = http_.get("/api/softether/hubs/H1/sessions/detail");
  EXPECT_EQ(200, reply.status);
  EXPECT_EQ(R"({"success":true,"sessions":[)"
            R"({"session_name":"SID-LOCALBRIDGE-1","location":"Local Session",)"
            R"("username":"Local Bridge","source_host":"Ethernet Bridge","transfer_bytes":"0"},)"
            R"({"session_name":"SID-ALICE-[L2TP]-3","username":"alice",)"
            R"("source_host":"203.0.113.7","transfer_bytes":"1,234,567"}],"total_count":2})",
            reply.body);
  ASSERT_EQ(std::vector<std::string>{"Hub H1\nSessionList\n"}, tool.scripts());
  EXPECT_EQ("secret", tool.runs()[0].password());
}

TEST_F(HubUsersHttpTest, ListsUsersFromTheTable) {
  ToolScenario tool(base_dir());
  tool.on("UserList").answer(0, std::string(kSelected) + kUserList);
  HttpReply reply = http_.get("/api/softether/hubs/H1/users");
  EXPECT_EQ(200, reply.status);
  EXPECT_EQ(R"({"success":true,"users":[{"username":"alice","num_logins":"0"},)"
            R"({"username":"bob","realname":"","num_logins":"12"}]})",
            reply.body);
  EXPECT_EQ(std::vector<std::string>{"Hub H1\nUserList\n"}, tool.scripts());
}

// A failed run reads as a hub without sessions or users, whatever it printed.
TEST_F(HubUsersHttpTest, FailedListsAreEmpty) {
  ToolScenario tool(base_dir());
  tool.on("SessionList").answer(38, kSessionList);
  tool.on("UserList").answer(255, kUserList);
  EXPECT_EQ(R"({"success":true,"sessions":[],"total_count":0})",
            http_.get("/api/softether/hubs/H1/sessions/detail").body);
  EXPECT_EQ(R"({"success":true,"users":[]})", http_.get("/api/softether/hubs/H1/users").body);
}

struct Change {
  const char* method;
  const char* target;
  const char* body;  // nullptr: none
  std::vector<std::string> scripts;
  const char* message;
};

HttpReply send(const HttpClient& http, const char* method, const char* target, const char* body) {
  if (body == nullptr) return http.request(method, target);
  return http.request(method, target, std::string(body));
}

TEST_F(HubUsersHttpTest, ChangesSendTheirScriptsAndAnswerTheirMessages) {
  const Change changes[] = {
      {"POST",
       "/api/softether/hubs/H1/users",
       R"({"username":"alice","password":"s3cret","realname":"ignored"})",
       {"Hub H1\nUserCreate alice /GROUP:none /REALNAME:none /NOTE:none\n",
        "Hub H1\nUserPasswordSet alice /PASSWORD:s3cret\n"},
       "Пользователь alice создан"},
      {"PUT",
       "/api/softether/hubs/H1/users/alice/password",
       R"({"password":"n3w"})",
       {"Hub H1\nUserPasswordSet alice /PASSWORD:n3w\n"},
       "Пароль пользователя alice изменён"},
      {"DELETE",
       "/api/softether/hubs/H1/users/alice",
       nullptr,
       {"Hub H1\nUserDelete alice\n"},
       "Пользователь alice удалён"},
      {"DELETE",
       "/api/softether/hubs/H1/users/%D0%B8%D0%B2%D0%B0%D0%BD",
       nullptr,
       {"Hub H1\nUserDelete иван\n"},
       "Пользователь иван удалён"},
  };
  for (const Change& c : changes) {
    ToolScenario tool(base_dir());
    tool.on_any().answer(0, std::string(kSelected) + kDone);
    HttpReply reply = send(http_, c.method, c.target, c.body);
    EXPECT_EQ(200, reply.status) << c.target << " " << reply.body;
    EXPECT_EQ(Json({{"success", true}, {"message", c.message}}), reply.json()) << c.target;
    EXPECT_EQ(c.scripts, tool.scripts()) << c.target;
  }
}

constexpr const char* kBadValue = "Недопустимые символы в значении";
constexpr const char* kNameAndPassword = "Имя и пароль обязательны";

struct Refusal {
  const char* method;
  const char* target;
  const char* body;
  const char* detail;
};

TEST_F(HubUsersHttpTest, RefusedRequestsRunNothing) {
  const char* users = "/api/softether/hubs/H1/users";
  const Refusal refusals[] = {
      {"POST", users, "{}", kNameAndPassword},
      {"POST", users, R"({"username":"alice"})", kNameAndPassword},
      {"POST", users, R"({"username":"alice","password":""})", kNameAndPassword},
      {"POST", users, R"({"username":"alice","password":null})", kNameAndPassword},
      {"POST", users, R"({"password":"pw"})", kNameAndPassword},
      {"POST", users, R"({"username":0,"password":"pw"})", kNameAndPassword},
      // Refused by the value guard before the user is created.
      {"POST", users, R"({"username":"alice","password":"   "})", kBadValue},
      {"POST", users, R"({"username":"al ice","password":"pw"})", kBadValue},
      {"POST", users, R"({"username":"alice","password":"p\u2028w"})", kBadValue},
      {"POST", "/api/softether/hubs/H%201/users", R"({"username":"alice","password":"pw"})",
       kBadValue},
      {"POST", users, R"({"username":"alice","password":7})", "Поле password должно быть строкой"},
      {"POST", users, R"({"username":["a"],"password":"pw"})", "Поле username должно быть строкой"},
      {"PUT", "/api/softether/hubs/H1/users/alice/password", "{}", "Пароль обязателен"},
      {"PUT", "/api/softether/hubs/H1/users/alice/password", R"({"password":false})",
       "Пароль обязателен"},
      {"PUT", "/api/softether/hubs/H1/users/alice/password", R"({"password":"a\tb"})", kBadValue},
      {"PUT", "/api/softether/hubs/H1/users/al%20ice/password", R"({"password":"pw"})", kBadValue},
      {"PUT", "/api/softether/hubs/H%22/users/alice/password", R"({"password":"pw"})", kBadValue},
      {"DELETE", "/api/softether/hubs/H1/users/a%0AUserDelete%20b", nullptr, kBadValue},
      {"DELETE", "/api/softether/hubs/H%201/users/alice", nullptr, kBadValue},
      {"GET", "/api/softether/hubs/H%201/users", nullptr, kBadValue},
      {"GET", "/api/softether/hubs/H%0A1/sessions/detail", nullptr, kBadValue},
  };
  ToolScenario tool(base_dir());
  tool.on_any().succeed();
  for (const Refusal& r : refusals) {
    HttpReply reply = send(http_, r.method, r.target, r.body);
    EXPECT_EQ(400, reply.status) << r.target << " " << (r.body ? r.body : "");
    EXPECT_EQ(r.detail, reply.detail()) << r.target << " " << (r.body ? r.body : "");
  }
  EXPECT_TRUE(tool.runs().empty());
}

std::string repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// 600 characters of tool output, the last 500 and the last 200 of them.
const std::string kLongOutput = repeat("x", 100) + repeat("ю", 300) + repeat("y", 200);
const std::string kLast500 = repeat("ю", 300) + repeat("y", 200);
const std::string kLast200 = repeat("y", 200);

TEST_F(HubUsersHttpTest, FailedCreationRunStopsBeforeThePassword) {
  ToolScenario tool(base_dir());
  tool.on("UserCreate").answer(0, kLongOutput);
  HttpReply reply =
      http_.post("/api/softether/hubs/H1/users", Json{{"username", "alice"}, {"password", "pw"}});
  EXPECT_EQ(500, reply.status);
  EXPECT_EQ(kLast500, reply.detail());
  EXPECT_EQ(1u, tool.runs().size());
}

// The hub is selected, the user exists already: the marker of the selection
// must not let the password of the existing user be overwritten.
TEST_F(HubUsersHttpTest, ExistingUserIsNotTakenOver) {
  ToolScenario tool(base_dir());
  const std::string exists =
      std::string(kSelected) +
      "UserCreate command - Create User\nError occurred. (Error code: 66)\n"
      "The user with the specified name already exists on the Virtual Hub.\n";
  tool.on("UserCreate").answer(66, exists);
  tool.on("UserPasswordSet").answer(0, std::string(kSelected) + kDone);
  HttpReply reply =
      http_.post("/api/softether/hubs/H1/users", Json{{"username", "alice"}, {"password", "pw"}});
  EXPECT_EQ(500, reply.status);
  EXPECT_EQ(exists, reply.detail());
  EXPECT_EQ(1u, tool.runs().size());
}

TEST_F(HubUsersHttpTest, FailedPasswordRunAfterCreation) {
  ToolScenario tool(base_dir());
  tool.on("UserCreate").answer(1, std::string(kSelected) + kDone);
  tool.on("UserPasswordSet").answer(0, kLongOutput);
  HttpReply reply =
      http_.post("/api/softether/hubs/H1/users", Json{{"username", "alice"}, {"password", "pw"}});
  EXPECT_EQ(500, reply.status);
  EXPECT_EQ(kLast200, reply.detail());
  EXPECT_EQ(2u, tool.runs().size());

  tool.make_unstartable();
  reply = http_.post("/api/softether/hubs/H1/users", Json{{"username", "a"}, {"password", "p"}});
  EXPECT_EQ(500, reply.status);
  EXPECT_EQ(kUnstartableToolError, reply.detail());
}

TEST_F(HubUsersHttpTest, ChangeFailuresGiveTheToolsText) {
  const std::string not_found =
      std::string(kSelected) +
      "UserDelete command - Delete User\nError occurred. (Error code: 29)\n"
      "Object not found.\n\nVPN Server/H1>\n";
  ToolScenario tool(base_dir());
  tool.on("UserDelete").answer(29, not_found);
  tool.on("UserPasswordSet").answer(0, kLongOutput, "stderr text");
  HttpReply reply = http_.del("/api/softether/hubs/H1/users/alice");
  EXPECT_EQ(500, reply.status);
  ASSERT_GT(not_found.size(), 200u);
  EXPECT_EQ(not_found.substr(not_found.size() - 200), reply.detail());
  reply = http_.put("/api/softether/hubs/H1/users/alice/password", Json{{"password", "pw"}});
  EXPECT_EQ(500, reply.status);
  EXPECT_EQ("stderr text", reply.detail());
}

// Every route of the hubs and their users asks for a session before anything.
TEST_F(HubUsersHttpTest, WithoutSessionNothingRuns) {
  const Refusal routes[] = {
      {"GET", "/api/softether/status-info", nullptr, ""},
      {"GET", "/api/softether/hubs", nullptr, ""},
      {"POST", "/api/softether/hubs", R"({"name":"H1"})", ""},
      {"POST", "/api/softether/hubs/H1/online", nullptr, ""},
      {"POST", "/api/softether/hubs/H1/offline", nullptr, ""},
      {"PUT", "/api/softether/hubs/H1/password", R"({"password":"pw"})", ""},
      {"DELETE", "/api/softether/hubs/H1", nullptr, ""},
      {"GET", "/api/softether/hubs/H1/sessions/detail", nullptr, ""},
      {"GET", "/api/softether/hubs/H1/users", nullptr, ""},
      {"POST", "/api/softether/hubs/H1/users", R"({"username":"u","password":"p"})", ""},
      {"PUT", "/api/softether/hubs/H1/users/u/password", R"({"password":"p"})", ""},
      {"DELETE", "/api/softether/hubs/H1/users/u", nullptr, ""},
  };
  ToolScenario tool(base_dir());
  tool.on_any().succeed();
  HttpClient anonymous = client();
  for (const Refusal& r : routes)
    EXPECT_EQ(401, send(anonymous, r.method, r.target, r.body).status) << r.target;
  EXPECT_TRUE(tool.runs().empty());
}

}  // namespace
