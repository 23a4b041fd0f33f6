// The user and session operations of a hub over HTTP with the stand-in tool.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/http_requests.h"
#include "support/http_test_server.h"
#include "support/platform.h"
#include "support/tool_fixture.h"
#include "support/tool_scenario.h"

namespace {

constexpr const char* kDone = "The command completed successfully.\n\n";
// A successful selection prints the same completion line as a finished command. Output that starts
// with this text therefore proves only that the hub was selected, not that the command after it
// worked.
constexpr const char* kSelected =
    "Hub command - Select Virtual Hub to Manage\nThe Virtual Hub \"H1\" has been selected.\n"
    "The command completed successfully.\n\n";

// Rows of dashes separate the records, and the records do not have the same rows: the second has
// no Location, so its reply object must leave the field out instead of taking the one from the
// record before. The echoed prompt lines around the table must not be read as data.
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

// The two ways of having no full name are deliberately different: alice has an empty value and
// gets no realname field, while bob has "-" and gets an empty realname. The login count stays
// text, "12", unlike the transfer size of a session, which becomes a number.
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
  // Expiry times are sent to the tool as local time without a zone, so the expected scripts are
  // fixed only if the zone is.
  HubUsersHttpTest() {
    set_environment("TZ", "UTC");
    // The C library keeps its own copy of the zone; this call makes it take up the TZ value just
    // set.
    tzset();
  }
  HttpClient http_ = signed_in_client();
};

TEST_F(HubUsersHttpTest, ListsSessionsFromTheTable) {
  // Stored before the request so that the check of the run's password at the end can show it was
  // handed to the tool.
  store_password("secret");
  ToolScenario tool(base_dir());
  tool.on("SessionList").answer(0, std::string(kSelected) + kSessionList);
  HttpReply reply = http_.get("/api/softether/hubs/H1/sessions/detail");
  EXPECT_EQ(200, reply.status);
  // The reply is compared as text, so the order of the fields counts as well as their values.
  // "1,234,567" must appear as the number 1234567, and the brackets in the session name must pass
  // through untouched.
  EXPECT_EQ(R"({"success":true,"sessions":[)"
            R"({"session_name":"SID-LOCALBRIDGE-1","location":"Local Session",)"
            R"("username":"Local Bridge","source_host":"Ethernet Bridge","transfer_bytes":0},)"
            R"({"session_name":"SID-ALICE-[L2TP]-3","username":"alice",)"
            R"("source_host":"203.0.113.7","transfer_bytes":1234567}],"total_count":2})",
            reply.body);
  // This must be an ASSERT: it stops the test unless there is exactly one run, which the use of
  // runs()[0] below relies on.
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
  EXPECT_EQ(commands_of(std::vector<std::string>{"Hub H1\nUserList\n"}), tool.commands());
}

// A failed read is an error that says why, never an empty list.
TEST_F(HubUsersHttpTest, FailedListsAreErrors) {
  ToolScenario tool(base_dir());
  // The output holds a complete table, but the run fails with 38. The rows must be thrown away and
  // not answered as a list. With no error code in the text, the general sentence and 500 are
  // expected.
  tool.on("SessionList").answer(38, kSessionList);
  // The output holds two complaints: the missing hub, and then UserList asking for a hub to be
  // selected. The reply must follow the first, with code 8, since the second is only its
  // consequence.
  tool.on("UserList")
      .answer(8,
              "Hub command - Select Virtual Hub to Manage\nError occurred. (Error code: 8)\n"
              "The specified Virtual Hub does not exist on the server.\n"
              "UserList command - Get List of Users\nBefore executing this command, first "
              "select the Virtual Hub to manage using the Hub command.\n");
  HttpReply reply = http_.get("/api/softether/hubs/H1/sessions/detail");
  EXPECT_EQ(500, reply.status);
  EXPECT_EQ("VPN-сервер не выполнил команду", reply.detail());
  reply = http_.get("/api/softether/hubs/H1/users");
  EXPECT_EQ(404, reply.status);
  EXPECT_EQ("Хаб H1 не найден", reply.detail());
  EXPECT_TRUE(reply.json()["tool_output"].get<std::string>().find("Error code: 8") !=
              std::string::npos);
}

// One row of the table below: a request, the scripts it must send in this order, and the exact
// message of its reply.
struct Change {
  const char* method;
  const char* target;
  const char* body;  // nullptr: none
  std::vector<std::string> scripts;
  const char* message;
};

TEST_F(HubUsersHttpTest, ChangesSendTheirScriptsAndAnswerTheirMessages) {
  // Creating a user takes one run for the user and another for the password, and a third when an
  // expiry is given. 23:59:59+03:00 is sent as 20:59:59 since the local zone is UTC. The last row
  // has a percent-encoded name that must reach both the script and the message decoded. The
  // passwords have at least 8 characters, p-123456 exactly 8, so no warning is added to the
  // replies.
  const Change changes[] = {
      {"POST",
       "/api/softether/hubs/H1/users",
       R"({"username":"alice","password":"s3cret-pw"})",
       {"Hub H1\nUserCreate alice /GROUP:none /REALNAME:none /NOTE:none\n",
        "Hub H1\nUserPasswordSet alice /PASSWORD:s3cret-pw\n"},
       "Пользователь alice создан"},
      // The expiry is the server's local time; the fixture's zone is UTC.
      {"POST",
       "/api/softether/hubs/H1/users",
       R"({"username":"ivan","password":"p-123456","realname":"Иван Петров","note":"бухгалтерия",)"
       R"("group":"staff","expires":"2026-12-31T23:59:59+03:00"})",
       {"Hub H1\nUserCreate ivan /GROUP:staff /REALNAME:\"Иван Петров\" /NOTE:\"бухгалтерия\"\n",
        "Hub H1\nUserPasswordSet ivan /PASSWORD:p-123456\n",
        "Hub H1\nUserExpiresSet ivan /EXPIRES:\"2026/12/31 20:59:59\"\n"},
       "Пользователь ivan создан"},
      {"PUT",
       "/api/softether/hubs/H1/users/alice/password",
       R"({"password":"n3w-secret"})",
       {"Hub H1\nUserPasswordSet alice /PASSWORD:n3w-secret\n"},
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
    // A new scenario for each row, so commands() holds only what that row's request sent.
    ToolScenario tool(base_dir());
    tool.on_any().answer(0, std::string(kSelected) + kDone);
    HttpReply reply = send(http_, c.method, c.target, c.body);
    EXPECT_EQ(200, reply.status) << c.target << " " << reply.body;
    // Comparing the whole object also proves that nothing else, such as a warning, is in the
    // reply.
    EXPECT_EQ(Json({{"success", true}, {"message", c.message}}), reply.json()) << c.target;
    EXPECT_EQ(commands_of(c.scripts), tool.commands()) << c.target;
  }
}

// A one-character password works but is easy to guess: the user is made or
// changed, with a warning.
TEST_F(HubUsersHttpTest, ShortPasswordsAreWarnedOf) {
  ToolScenario tool(base_dir());
  tool.on_any().answer(0, std::string(kSelected) + kDone);
  const Json warning = "Пароль пользователя короче 8 символов: такой пароль легко подобрать";
  // The password has one character where 8 are needed to avoid the warning. The status must still
  // be 200, both here and for the later change of the password.
  HttpReply reply =
      send(http_, "POST", "/api/softether/hubs/H1/users", R"({"username":"bob","password":"1"})");
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(warning, reply.json()["warning"]);
  reply = send(http_, "PUT", "/api/softether/hubs/H1/users/bob/password", R"({"password":"1"})");
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(warning, reply.json()["warning"]);
}

// The tool takes a passed expiry and then refuses the user at sign-in.
TEST_F(HubUsersHttpTest, APassedExpiryIsWarnedOf) {
  ToolScenario tool(base_dir());
  tool.on_any().answer(0, std::string(kSelected) + kDone);
  const Json warning =
      "Срок действия уже истёк: пользователь не сможет подключиться, пока срок не продлят";
  // The password is also too short, yet the warning expected is the one about the expiry: when
  // both apply, the expiry has the single warning field.
  HttpReply reply = send(http_, "POST", "/api/softether/hubs/H1/users",
                         R"({"username":"bob","password":"1","expires":"2020-01-01T00:00:00Z"})");
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(warning, reply.json()["warning"]);
  // 03:00 at +03:00 is the same moment as the midnight UTC used above, written with an offset.
  // This request changes only the expiry, so the warning does not depend on a password being sent.
  reply = send(http_, "PUT", "/api/softether/hubs/H1/users/bob",
               R"({"expires":"2020-01-01T03:00:00+03:00"})");
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(warning, reply.json()["warning"]);
  // A date still ahead and a null expiry must both be accepted without the field, so clients can
  // take the mere presence of "warning" as a sign.
  for (const char* body : {R"({"expires":"2099-01-01T00:00:00Z"})", R"({"expires":null})"}) {
    reply = send(http_, "PUT", "/api/softether/hubs/H1/users/bob", body);
    ASSERT_EQ(200, reply.status) << reply.body;
    EXPECT_FALSE(reply.json().contains("warning")) << body;
  }
}

constexpr const char* kBadHub =
    "Поле «Имя хаба»: недопустимые символы: нельзя пробел, двойную кавычку (\") и управляющие "
    "символы";
constexpr const char* kBadUser =
    "Поле «Имя пользователя»: недопустимые символы: нельзя пробел, двойную кавычку (\") и "
    "управляющие символы";
constexpr const char* kBadPassword =
    "Поле «Пароль пользователя»: недопустимые символы: нельзя пробел, двойную кавычку (\") и "
    "управляющие символы";
// An empty value and a missing field are kept apart: this sentence comes with 400, the "required
// field" ones below with 422. A password of three spaces counts as empty and not as one with
// forbidden characters.
constexpr const char* kEmptyPassword = "Поле «Пароль пользователя»: значение не может быть пустым";
constexpr const char* kNoUser = "Поле «Имя пользователя»: обязательное поле";
constexpr const char* kNoPassword = "Поле «Пароль пользователя»: обязательное поле";
constexpr const char* kUserNotText = "Поле «Имя пользователя»: ожидается строка";
// Also the answer to a null password: null is a value of the wrong type here, not a missing field.
constexpr const char* kPasswordNotText = "Поле «Пароль пользователя»: ожидается строка";

TEST_F(HubUsersHttpTest, RefusedRequestsRunNothing) {
  const char* users = "/api/softether/hubs/H1/users";
  const std::vector<Refusal> refusals = {
      // Every problem of the body at once, each naming its field.
      {"POST", users, "{}", 422,
       "Поле «Имя пользователя»: обязательное поле\nПоле «Пароль пользователя»: обязательное поле"},
      {"POST", users, R"({"username":"alice"})", 422, kNoPassword},
      {"POST", users, R"({"username":"alice","password":""})", 400, kEmptyPassword},
      {"POST", users, R"({"username":"alice","password":null})", 422, kPasswordNotText},
      {"POST", users, R"({"password":"pw"})", 422, kNoUser},
      {"POST", users, R"({"username":0,"password":"pw"})", 422, kUserNotText},
      // Refused by the value guard before the user is created.
      {"POST", users, R"({"username":"alice","password":"   "})", 400, kEmptyPassword},
      {"POST", users, R"({"username":"al ice","password":"pw"})", 400, kBadUser},
      {"POST", users, R"({"username":"alice","password":"p\u2028w"})", 400, kBadPassword},
      {"POST", "/api/softether/hubs/H%201/users", R"({"username":"alice","password":"pw"})", 400,
       kBadHub},
      {"POST", users, R"({"username":"alice","password":7})", 422, kPasswordNotText},
      {"POST", users, R"({"username":["a"],"password":"pw"})", 422, kUserNotText},
      {"PUT", "/api/softether/hubs/H1/users/alice/password", "{}", 422, kNoPassword},
      {"PUT", "/api/softether/hubs/H1/users/alice/password", R"({"password":false})", 422,
       kPasswordNotText},
      {"PUT", "/api/softether/hubs/H1/users/alice/password", R"({"password":"a\tb"})", 400,
       kBadPassword},
      {"PUT", "/api/softether/hubs/H1/users/al%20ice/password", R"({"password":"pw"})", 400,
       kBadUser},
      {"PUT", "/api/softether/hubs/H%22/users/alice/password", R"({"password":"pw"})", 400,
       kBadHub},
      {"DELETE", "/api/softether/hubs/H1/users/a%0AUserDelete%20b", std::nullopt, 400, kBadUser},
      {"DELETE", "/api/softether/hubs/H%201/users/alice", std::nullopt, 400, kBadHub},
      {"GET", "/api/softether/hubs/H%201/users", std::nullopt, 400, kBadHub},
      {"GET", "/api/softether/hubs/H%0A1/sessions/detail", std::nullopt, 400, kBadHub},
  };
  ToolScenario tool(base_dir());
  // Any command would succeed, so a request that slipped past the checks would show up both as a
  // wrong status and as a recorded run.
  tool.on_any().succeed();
  expect_refusals(http_, refusals);
  EXPECT_TRUE(tool.runs().empty());
}

TEST_F(HubUsersHttpTest, FailedCreationRunStopsBeforeThePassword) {
  ToolScenario tool(base_dir());
  // Code 38 for UserCreate is answered as a name the server did not accept, with 400, because the
  // text names the code. The same 38 with no text, in the password test further down, gives only
  // the general 500.
  tool.on("UserCreate").answer(38, "Error occurred. (Error code: 38)\nInvalid parameter.\n");
  HttpReply reply =
      http_.post("/api/softether/hubs/H1/users", Json{{"username", "alice"}, {"password", "pw"}});
  EXPECT_EQ(400, reply.status);
  EXPECT_EQ("VPN-сервер не принял имя пользователя alice (используйте латинские буквы и цифры)",
            reply.detail());
  // One run means that UserPasswordSet was not sent after the failed creation.
  EXPECT_EQ(1u, tool.runs().size());
}

// The hub is selected, the user exists already: the marker of the selection
// must not let the password of the existing user be overwritten.
TEST_F(HubUsersHttpTest, ExistingUserIsNotTakenOver) {
  ToolScenario tool(base_dir());
  // The text has a completion line from the selection and then the error of UserCreate. Looking
  // only for the completion line would take this run for a success.
  const std::string exists =
      std::string(kSelected) +
      "UserCreate command - Create User\nError occurred. (Error code: 66)\n"
      "The user with the specified name already exists on the Virtual Hub.\n";
  tool.on("UserCreate").answer(66, exists);
  // Prepared to succeed so that a wrongly sent password change would go through unnoticed by the
  // tool; the count of one run at the end is what catches it.
  tool.on("UserPasswordSet").answer(0, std::string(kSelected) + kDone);
  HttpReply reply =
      http_.post("/api/softether/hubs/H1/users", Json{{"username", "alice"}, {"password", "pw"}});
  EXPECT_EQ(409, reply.status);
  EXPECT_EQ("Пользователь alice уже существует в хабе H1", reply.detail());
  // The reply gives the tool's output without its final line break, hence the one character cut
  // off.
  EXPECT_EQ(exists.substr(0, exists.size() - 1), reply.json()["tool_output"]);
  EXPECT_EQ(1u, tool.runs().size());
}

TEST_F(HubUsersHttpTest, FailedPasswordRunAfterCreation) {
  ToolScenario tool(base_dir());
  tool.on("UserCreate").succeed();
  // The creation has succeeded by now and only the second run fails, with no text to explain it.
  tool.on("UserPasswordSet").answer(38, "");
  HttpReply reply =
      http_.post("/api/softether/hubs/H1/users", Json{{"username", "alice"}, {"password", "pw"}});
  EXPECT_EQ(500, reply.status);
  EXPECT_EQ("VPN-сервер не выполнил команду", reply.detail());
  // No UserDelete follows the failed password run: the request is reported as failed, but the user
  // made by its first run is not removed again.
  EXPECT_EQ(commands_of({"Hub H1\nUserCreate alice /GROUP:none /REALNAME:none /NOTE:none\n",
                         "Hub H1\nUserPasswordSet alice /PASSWORD:pw\n"}),
            tool.commands());

  // From here the tool cannot be started at all, which must be told apart from a command that ran
  // and failed: 503 instead of 500.
  tool.make_unstartable();
  reply = http_.post("/api/softether/hubs/H1/users", Json{{"username", "a"}, {"password", "p"}});
  EXPECT_EQ(503, reply.status);
  EXPECT_EQ("Утилита vpncmd не найдена", reply.detail());
}

// The password a failed change sent appears nowhere in its answer, though the
// tool echoes the command line that holds it.
TEST_F(HubUsersHttpTest, FailedPasswordChangeShowsNoPassword) {
  ToolScenario tool(base_dir());
  // The captured run, with this request's user and password echoed.
  std::string echoed = tool_fixture("user_password_set_missing");
  // This text has to occur in the fixture exactly as written: if find() does not locate it,
  // replace() throws std::out_of_range. Update it together with the fixture.
  const std::string sent = "nouser /PASSWORD:x";
  echoed.replace(echoed.find(sent), sent.size(), "nosuchuser /PASSWORD:UserSecret55");
  tool.on("UserPasswordSet").answer(29, echoed);
  HttpReply reply = http_.put("/api/softether/hubs/HUB2/users/nosuchuser/password",
                              Json{{"password", "UserSecret55"}});
  EXPECT_EQ(404, reply.status);
  EXPECT_EQ("Пользователь nosuchuser не найден в хабе HUB2", reply.detail());
  // The whole body is searched, not just the message, because the tool's output travels in the
  // reply too.
  EXPECT_EQ(std::string::npos, reply.body.find("UserSecret55")) << reply.body;
  // The masked parameter must be present. Without this check the one above would also pass if the
  // tool's output were simply left out of the reply.
  EXPECT_NE(std::string::npos, reply.body.find("/PASSWORD:********")) << reply.body;
}

// Every route of the hubs and their users asks for a session before anything.
TEST_F(HubUsersHttpTest, WithoutSessionNothingRuns) {
  // The bodies are ones the routes could otherwise read, so 401 comes from the absent session and
  // not from a fault in the request. A new route belongs in this list.
  const std::vector<Refusal> routes = {
      {"GET", "/api/softether/status-info", std::nullopt, 401},
      {"GET", "/api/softether/hubs", std::nullopt, 401},
      {"POST", "/api/softether/hubs", R"({"name":"H1"})", 401},
      {"POST", "/api/softether/hubs/H1/online", std::nullopt, 401},
      {"POST", "/api/softether/hubs/H1/offline", std::nullopt, 401},
      {"PUT", "/api/softether/hubs/H1/password", R"({"password":"pw"})", 401},
      {"DELETE", "/api/softether/hubs/H1", std::nullopt, 401},
      {"GET", "/api/softether/hubs/H1/sessions/detail", std::nullopt, 401},
      {"GET", "/api/softether/hubs/H1/users", std::nullopt, 401},
      {"POST", "/api/softether/hubs/H1/users", R"({"username":"u","password":"p"})", 401},
      {"PUT", "/api/softether/hubs/H1/users/u/password", R"({"password":"p"})", 401},
      {"DELETE", "/api/softether/hubs/H1/users/u", std::nullopt, 401},
  };
  ToolScenario tool(base_dir());
  // The tool is ready to succeed, so the empty list of runs at the end shows that the requests
  // were stopped before it, not that it failed.
  tool.on_any().succeed();
  HttpClient anonymous = client();
  expect_refusals(anonymous, routes);
  EXPECT_TRUE(tool.runs().empty());
}

}  // namespace
