// The hub operations over HTTP with the stand-in tool: the scripts it gets,
// the answers read from its tables and the failures passed on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/http_requests.h"
#include "support/http_test_server.h"
#include "support/platform.h"
#include "support/tool_scenario.h"

namespace {

constexpr const char* kDone = "The command completed successfully.\n\n";
constexpr const char* kSelected =
    "Hub command - Select Virtual Hub to Manage\nThe Virtual Hub \"H1\" has been selected.\n"
    "The command completed successfully.\n\n";

// "HubList" as the tool prints it after its banner, with two hubs.
constexpr const char* kHubList = R"(VPN Server>HubList
HubList command - Get List of Virtual Hubs
Item              |Value
------------------+-------------------
Virtual Hub Name  |Alpha
Status            |Online
Type              |Standalone
Users             |2
Groups            |0
Sessions          |0
Num Logins        |0
Transfer Bytes    |0
------------------+-------------------
Virtual Hub Name  |DEFAULT
Status            |Offline
Type              |Standalone
Users             |0
Sessions          |1,024
Transfer Bytes    |0
The command completed successfully.

VPN Server>
)";

class HubsHttpTest : public HttpServerTest {
 protected:
  HttpClient http_ = signed_in_client();
};

TEST_F(HubsHttpTest, ListsHubsFromTheTable) {
  store_password("secret");
  ToolScenario tool(base_dir());
  tool.on("HubList").answer(0, kHubList);
  HttpReply reply = http_.get("/api/softether/hubs");
  EXPECT_EQ(200, reply.status);
  EXPECT_EQ(R"({"success":true,"hubs":[)"
            R"({"name":"Alpha","status":"Online","users":2,"sessions":0},)"
            R"({"name":"DEFAULT","status":"Offline","users":0,"sessions":0}]})",
            reply.body);
  ASSERT_EQ(commands_of({"HubList\n"}), tool.commands());
  EXPECT_EQ("secret", tool.runs()[0].password());
}

// A failed run reads as a server without hubs, whatever the tool printed.
TEST_F(HubsHttpTest, FailedListIsEmpty) {
  ToolScenario tool(base_dir());
  tool.on("HubList").answer(1, kHubList, "Error occurred.\n");
  EXPECT_EQ(R"({"success":true,"hubs":[]})", http_.get("/api/softether/hubs").body);
  tool.make_unstartable();
  HttpReply reply = http_.get("/api/softether/hubs");
  EXPECT_EQ(503, reply.status);
  EXPECT_EQ("Утилита vpncmd не найдена", reply.detail());
}

struct Change {
  const char* method;
  const char* target;
  const char* body;  // nullptr: none
  const char* script;
  const char* message;
};

TEST_F(HubsHttpTest, ChangesSendTheirScriptsAndAnswerTheirMessages) {
  const Change changes[] = {
      {"POST", "/api/softether/hubs/H1/online", nullptr, "Hub H1\nOnline\n", "Хаб H1 включён"},
      {"POST", "/api/softether/hubs/H1/offline", nullptr, "Hub H1\nOffline\n", "Хаб H1 отключён"},
      {"PUT", "/api/softether/hubs/H1/password", R"({"password":"p@ss:w0rd"})",
       "Hub H1\nSetHubPassword p@ss:w0rd\n", "Пароль хаба H1 изменён"},
      {"DELETE", "/api/softether/hubs/H1", nullptr, "HubDelete H1\n", "Хаб H1 удалён"},
      {"POST", "/api/softether/hubs", R"({"name":"H1","password":"pw","other":1})",
       "HubCreate H1 /PASSWORD:pw\n", "Хаб H1 создан"},
      // A missing password gives the hub an empty one without a prompt.
      {"POST", "/api/softether/hubs", R"({"name":"H1"})", "HubCreate H1 /PASSWORD:\n",
       "Хаб H1 создан"},
      {"POST", "/api/softether/hubs", R"({"name":"H1","password":null})",
       "HubCreate H1 /PASSWORD:\n", "Хаб H1 создан"},
      {"POST", "/api/softether/hubs", R"({"name":"H1","password":""})", "HubCreate H1 /PASSWORD:\n",
       "Хаб H1 создан"},
      {"POST", "/api/softether/hubs", R"({"name":"H1","password":0})", "HubCreate H1 /PASSWORD:\n",
       "Хаб H1 создан"},
      // Path segments arrive percent-decoded.
      {"POST", "/api/softether/hubs/%D0%A5%D0%B0%D0%B1/online", nullptr, "Hub Хаб\nOnline\n",
       "Хаб Хаб включён"},
  };
  for (const Change& c : changes) {
    ToolScenario tool(base_dir());
    tool.on_any().answer(0, std::string(kSelected) + kDone);
    HttpReply reply = send(http_, c.method, c.target, c.body);
    EXPECT_EQ(200, reply.status) << c.target << " " << reply.body;
    EXPECT_EQ(Json({{"success", true}, {"message", c.message}}), reply.json()) << c.target;
    EXPECT_EQ(commands_of(std::vector<std::string>{c.script}), tool.commands()) << c.target;
  }
}

constexpr const char* kBadName = "Поле «Имя хаба»: недопустимые символы";
constexpr const char* kBadPassword = "Поле «Пароль хаба»: недопустимые символы";
constexpr const char* kEmptyPassword = "Поле «Пароль хаба»: значение не может быть пустым";

TEST_F(HubsHttpTest, RefusedRequestsRunNothing) {
  const std::vector<Refusal> refusals = {
      {"POST", "/api/softether/hubs", "{}", 400, "Имя хаба обязательно"},
      {"POST", "/api/softether/hubs", R"({"name":"","password":"pw"})", 400,
       "Имя хаба обязательно"},
      {"POST", "/api/softether/hubs", R"({"name":null})", 400, "Имя хаба обязательно"},
      {"POST", "/api/softether/hubs", R"({"name":false})", 400, "Имя хаба обязательно"},
      {"POST", "/api/softether/hubs", R"({"name":{}})", 400, "Имя хаба обязательно"},
      {"POST", "/api/softether/hubs", R"({"name":"a b"})", 400, kBadName},
      {"POST", "/api/softether/hubs", R"({"name":"H1","password":"a b"})", 400, kBadPassword},
      {"POST", "/api/softether/hubs", R"({"name":"H1\nHubDelete DEFAULT"})", 400, kBadName},
      {"POST", "/api/softether/hubs", R"({"name":"H\"1"})", 400, kBadName},
      {"POST", "/api/softether/hubs", R"({"name":5})", 400, "Поле name должно быть строкой"},
      {"POST", "/api/softether/hubs", R"({"name":"H1","password":true})", 400,
       "Поле password должно быть строкой"},
      {"PUT", "/api/softether/hubs/H1/password", "{}", 400, "Пароль обязателен"},
      {"PUT", "/api/softether/hubs/H1/password", R"({"password":""})", 400, "Пароль обязателен"},
      {"PUT", "/api/softether/hubs/H1/password", R"({"password":[]})", 400, "Пароль обязателен"},
      {"PUT", "/api/softether/hubs/H1/password", R"({"password":"   "})", 400, kEmptyPassword},
      {"PUT", "/api/softether/hubs/H1/password", R"({"password":["x"]})", 400,
       "Поле password должно быть строкой"},
      {"PUT", "/api/softether/hubs/a%20b/password", R"({"password":"x"})", 400, kBadName},
      {"POST", "/api/softether/hubs/a%20b/online", std::nullopt, 400, kBadName},
      {"POST", "/api/softether/hubs/a%09b/offline", std::nullopt, 400, kBadName},
      {"DELETE", "/api/softether/hubs/a%0AHubDelete%20DEFAULT", std::nullopt, 400, kBadName},
  };
  ToolScenario tool(base_dir());
  tool.on_any().succeed();
  expect_refusals(http_, refusals);
  EXPECT_TRUE(tool.runs().empty());
}

// How a change's run ends and the answer it must give.
struct Outcome {
  int code;
  std::string out;
  std::string err;
  int status;
  std::string detail;  // on 500
};

TEST_F(HubsHttpTest, ChangeIsJudgedByEachCommandsMarker) {
  const std::string tail = "Error occurred. (Error code: 29)\n";
  const std::string long_out = repeat("ошибка ", 64) + tail;
  const std::string long_err = repeat("e", 300);
  const Outcome outcomes[] = {
      {1, std::string(kSelected) + kDone, "", 200, ""},
      {0, kSelected, "", 500, kSelected},
      {0, "", "", 500, ""},
      // The last 200 characters, cut between Cyrillic letters.
      {0, long_out, "", 500, "шибка " + repeat("ошибка ", 23) + tail},
      {0, long_out, long_err, 500, long_err},
      {0, std::string(kSelected) + kDone, " ", 200, ""},
      {1, kSelected, " ", 500, " "},
  };
  for (const Outcome& o : outcomes) {
    ToolScenario tool(base_dir());
    tool.on("Online").answer(o.code, o.out, o.err);
    HttpReply reply = http_.post("/api/softether/hubs/H1/online");
    EXPECT_EQ(o.status, reply.status) << o.out;
    if (o.status == 500) {
      EXPECT_EQ(o.detail, reply.detail()) << o.out;
    }
  }
}

TEST_F(HubsHttpTest, ToolThatCannotStartFailsTheChange) {
  ToolScenario tool(base_dir());
  tool.make_unstartable();
  HttpReply reply = http_.del("/api/softether/hubs/H1");
  EXPECT_EQ(503, reply.status);
  EXPECT_EQ("Утилита vpncmd не найдена", reply.detail());
}

}  // namespace
