// The hub operations over HTTP with the stand-in tool: the scripts it gets,
// the answers read from its tables and the failures passed on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/http_requests.h"
#include "support/http_test_server.h"
#include "support/platform.h"
#include "support/tool_fixture.h"
#include "support/tool_scenario.h"

namespace {

// Success text for one command, with the blank line that ends a command's output. Tests join it to
// kSelected to play a script of two commands that both worked.
constexpr const char* kDone = "The command completed successfully.\n\n";
// Output of a "Hub H1" line that worked. It already ends in a success line, so on its own it looks
// like success even though the command after the selection has printed nothing; the judged-by-code
// cases below depend on that.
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
  // Base classes are constructed before members, so signed_in_client() can be called in this
  // initializer. Each TEST_F builds a new fixture, so no test inherits another's client.
  HttpClient http_ = signed_in_client();
};

TEST_F(HubsHttpTest, ListsHubsFromTheTable) {
  // The stored password has to reach the tool: the last check of this test reads it back from the
  // recorded run.
  store_password("secret");
  ToolScenario tool(base_dir());
  tool.on("HubList").answer(0, kHubList);
  HttpReply reply = http_.get("/api/softether/hubs");
  EXPECT_EQ(200, reply.status);
  // Comparing the raw text fixes key order and number form too. "1,024" in the table must become
  // the number 1024, and Type, Groups, Num Logins and Transfer Bytes must not appear. The second
  // hub has no Groups or Num Logins row, so values have to be found by their label and not by
  // their position.
  EXPECT_EQ(R"({"success":true,"hubs":[)"
            R"({"name":"Alpha","status":"Online","users":2,"sessions":0},)"
            R"({"name":"DEFAULT","status":"Offline","users":0,"sessions":1024}]})",
            reply.body);
  // An ASSERT, because the next line indexes runs()[0] and needs a recorded run. The script is the
  // bare command; the password is checked apart from it.
  ASSERT_EQ(commands_of({"HubList\n"}), tool.commands());
  EXPECT_EQ("secret", tool.runs()[0].password());
}

// A failed read is an error, whatever the tool printed: never an empty list,
// which the page would show as a server without hubs.
TEST_F(HubsHttpTest, FailedListIsAnError) {
  ToolScenario tool(base_dir());
  // A complete, readable table together with exit code 1: the code has to win over the output. The
  // answer's tool_output is then the error text alone, without the table.
  tool.on("HubList").answer(1, kHubList, "Error occurred.\n");
  HttpReply reply = http_.get("/api/softether/hubs");
  EXPECT_EQ(500, reply.status);
  EXPECT_EQ("VPN-сервер не выполнил команду", reply.detail());
  EXPECT_EQ("Error occurred.\n", reply.json()["tool_output"]);
  tool.make_unstartable();
  reply = http_.get("/api/softether/hubs");
  EXPECT_EQ(503, reply.status);
  EXPECT_EQ("Утилита vpncmd не найдена", reply.detail());
  // The tool cannot reach the server.
  ToolScenario refused(base_dir());
  // A second scenario on the same base_dir takes over from the one just made unstartable. The exit
  // code is 1, as in the first case that gave 500, so the code alone cannot be what leads to 502
  // here.
  refused.fail_at_start(1, tool_fixture("connection_refused"));
  reply = http_.get("/api/softether/hubs");
  EXPECT_EQ(502, reply.status);
  EXPECT_EQ("Нет связи с VPN-сервером: проверьте, что служба запущена", reply.detail());
}

// One request and what it must cause. Commands that work inside a hub need a "Hub" line first to
// select it, while HubCreate and HubDelete take the name as an argument and stand alone.
struct Change {
  const char* method;
  const char* target;
  const char* body;  // nullptr: none
  const char* script;
  const char* message;
};

TEST_F(HubsHttpTest, ChangesSendTheirScriptsAndAnswerTheirMessages) {
  // The first creation also carries an unknown field, "other", which must be ignored and not
  // refused.
  const Change changes[] = {
      {"POST", "/api/softether/hubs/H1/online", nullptr, "Hub H1\nOnline\n", "Хаб H1 включён"},
      {"POST", "/api/softether/hubs/H1/offline", nullptr, "Hub H1\nOffline\n", "Хаб H1 выключен"},
      {"PUT", "/api/softether/hubs/H1/password", R"({"password":"p@ss:w0rd"})",
       "Hub H1\nSetHubPassword p@ss:w0rd\n", "Пароль хаба H1 изменён"},
      {"DELETE", "/api/softether/hubs/H1", nullptr, "HubDelete H1\n", "Хаб H1 удалён"},
      {"POST", "/api/softether/hubs", R"({"name":"H1","password":"pw-123456","other":1})",
       "HubCreate H1 /PASSWORD:pw-123456\n", "Хаб H1 создан"},
      // A missing password gives the hub an empty one without a prompt.
      {"POST", "/api/softether/hubs", R"({"name":"H1"})", "HubCreate H1 /PASSWORD:\n",
       "Хаб H1 создан"},
      {"POST", "/api/softether/hubs", R"({"name":"H1","password":""})", "HubCreate H1 /PASSWORD:\n",
       "Хаб H1 создан"},
      // Path segments arrive percent-decoded.
      {"POST", "/api/softether/hubs/%D0%A5%D0%B0%D0%B1/online", nullptr, "Hub Хаб\nOnline\n",
       "Хаб Хаб включён"},
  };
  // A new scenario for each case, so that commands() holds the script of this case and none from
  // earlier ones.
  for (const Change& c : changes) {
    ToolScenario tool(base_dir());
    tool.on_any().answer(0, std::string(kSelected) + kDone);
    HttpReply reply = send(http_, c.method, c.target, c.body);
    EXPECT_EQ(200, reply.status) << c.target << " " << reply.body;
    // The whole object is compared, so an extra key fails the case. Both non-empty passwords used
    // here have nine characters and must therefore bring no "warning".
    EXPECT_EQ(Json({{"success", true}, {"message", c.message}}), reply.json()) << c.target;
    EXPECT_EQ(commands_of(std::vector<std::string>{c.script}), tool.commands()) << c.target;
  }
}

// A short password works but is easy to guess; no password at all is the
// hub's choice and no warning.
TEST_F(HubsHttpTest, ShortPasswordsAreWarnedOf) {
  ToolScenario tool(base_dir());
  tool.on_any().answer(0, std::string(kSelected) + kDone);
  const std::string warning = "Пароль хаба короче 8 символов: такой пароль легко подобрать";
  // A null warning means that none is expected. The limit lies between seven and eight characters:
  // "1234567" is warned of, "12345678" is not. "пароль" has six letters but twelve bytes in UTF-8,
  // so a length counted in bytes would miss its warning.
  const struct {
    const char* method;
    const char* target;
    const char* body;
    Json warning;
  } cases[] = {
      {"PUT", "/api/softether/hubs/H1/password", R"({"password":"x"})", warning},
      {"PUT", "/api/softether/hubs/H1/password", R"({"password":"1234567"})", warning},
      {"PUT", "/api/softether/hubs/H1/password", R"({"password":"12345678"})", nullptr},
      {"POST", "/api/softether/hubs", R"({"name":"H1","password":"пароль"})", warning},
      {"POST", "/api/softether/hubs", R"({"name":"H1","password":""})", nullptr},
  };
  for (const auto& c : cases) {
    HttpReply reply = send(http_, c.method, c.target, c.body);
    ASSERT_EQ(200, reply.status) << c.body << reply.body;
    // value() falls back to a null Json when the key is absent, which lets one comparison cover
    // both the warned and the unwarned cases.
    EXPECT_EQ(c.warning, reply.json().value("warning", Json())) << c.body;
  }
}

constexpr const char* kBadName =
    "Поле «Имя хаба»: недопустимые символы: нельзя пробел, двойную кавычку (\") и управляющие "
    "символы";
constexpr const char* kBadPassword =
    "Поле «Пароль хаба»: недопустимые символы: нельзя пробел, двойную кавычку (\") и управляющие "
    "символы";
// Expected from the password change; creating a hub accepts an empty password.
constexpr const char* kEmptyPassword = "Поле «Пароль хаба»: значение не может быть пустым";
constexpr const char* kNameRequired = "Поле «Имя хаба»: обязательное поле";
constexpr const char* kEmptyName = "Поле «Имя хаба»: значение не может быть пустым";
constexpr const char* kNameNotText = "Поле «Имя хаба»: ожидается строка";
constexpr const char* kPasswordNotText = "Поле «Пароль хаба»: ожидается строка";

TEST_F(HubsHttpTest, RefusedRequestsRunNothing) {
  // A missing field or a wrong JSON type gives 422, a string with an unusable value 400. Scripts
  // are read line by line, so a name holding a line break, sent as \n in JSON or %0A in the path,
  // would add a HubDelete command of its own. A password of three spaces is reported as empty, not
  // as holding bad characters, so the check for blank values comes first.
  const std::vector<Refusal> refusals = {
      {"POST", "/api/softether/hubs", "{}", 422, kNameRequired},
      {"POST", "/api/softether/hubs", R"({"name":"","password":"pw"})", 400, kEmptyName},
      {"POST", "/api/softether/hubs", R"({"name":null})", 422, kNameNotText},
      {"POST", "/api/softether/hubs", R"({"name":false})", 422, kNameNotText},
      {"POST", "/api/softether/hubs", R"({"name":{}})", 422, kNameNotText},
      {"POST", "/api/softether/hubs", R"({"name":"a b"})", 400, kBadName},
      {"POST", "/api/softether/hubs", R"({"name":"H1","password":"a b"})", 400, kBadPassword},
      {"POST", "/api/softether/hubs", R"({"name":"H1\nHubDelete DEFAULT"})", 400, kBadName},
      {"POST", "/api/softether/hubs", R"({"name":"H\"1"})", 400, kBadName},
      {"POST", "/api/softether/hubs", R"({"name":5})", 422, kNameNotText},
      {"POST", "/api/softether/hubs", R"({"name":"H1","password":true})", 422, kPasswordNotText},
      // null and 0 are no missing password but a mistake of type.
      {"POST", "/api/softether/hubs", R"({"name":"H1","password":null})", 422, kPasswordNotText},
      {"POST", "/api/softether/hubs", R"({"name":"H1","password":0})", 422, kPasswordNotText},
      {"PUT", "/api/softether/hubs/H1/password", "{}", 422,
       "Поле «Пароль хаба»: обязательное поле"},
      {"PUT", "/api/softether/hubs/H1/password", R"({"password":""})", 400, kEmptyPassword},
      {"PUT", "/api/softether/hubs/H1/password", R"({"password":[]})", 422, kPasswordNotText},
      {"PUT", "/api/softether/hubs/H1/password", R"({"password":"   "})", 400, kEmptyPassword},
      {"PUT", "/api/softether/hubs/H1/password", R"({"password":["x"]})", 422, kPasswordNotText},
      {"PUT", "/api/softether/hubs/a%20b/password", R"({"password":"x"})", 400, kBadName},
      {"POST", "/api/softether/hubs/a%20b/online", std::nullopt, 400, kBadName},
      {"POST", "/api/softether/hubs/a%09b/offline", std::nullopt, 400, kBadName},
      {"DELETE", "/api/softether/hubs/a%0AHubDelete%20DEFAULT", std::nullopt, 400, kBadName},
  };
  ToolScenario tool(base_dir());
  // The tool would accept any command, so a request let through by mistake shows up as a recorded
  // run. One scenario serves all the requests, and the single check at the end covers them
  // together.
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
  std::string detail;  // on failure
};

// Each command by its own code: a success marker in the text of a command
// that failed proves nothing.
TEST_F(HubsHttpTest, ChangeIsJudgedByEachCommandsCode) {
  const std::string missing = "Error occurred. (Error code: 29)\n";
  // The second case prints full success text but exits with 1, and must fail. A stray space on the
  // error stream changes nothing when the code is 0. In the last case the selection succeeded and
  // the command after it did not.
  const Outcome outcomes[] = {
      {0, std::string(kSelected) + kDone, "", 200, ""},
      {1, std::string(kSelected) + kDone, "", 500, "VPN-сервер не выполнил команду"},
      {1, "", "", 500, "VPN-сервер не выполнил команду"},
      {29, std::string(kSelected) + missing, "", 404, "Хаб H1 не найден"},
      {0, std::string(kSelected) + kDone, " ", 200, ""},
      {1, kSelected, " ", 500, "VPN-сервер не выполнил команду"},
  };
  for (const Outcome& o : outcomes) {
    ToolScenario tool(base_dir());
    tool.on("Online").answer(o.code, o.out, o.err);
    HttpReply reply = http_.post("/api/softether/hubs/H1/online");
    EXPECT_EQ(o.status, reply.status) << o.out;
    // The detail is compared for failures alone; a successful change answers with a message
    // instead.
    if (o.status != 200) {
      EXPECT_EQ(o.detail, reply.detail()) << o.out;
    }
  }
}

// Each mapped failure of a hub change, as the real tool prints it.
TEST_F(HubsHttpTest, FailuresNameTheHub) {
  struct Failure {
    const char* fixture;
    const char* method;
    const char* target;
    const char* body;
    int status;
    const char* detail;
  } failures[] = {
      {"hub_create_existing", "POST", "/api/softether/hubs",
       R"({"name":"HUB2","password":"hubpw2"})", 409, "Хаб HUB2 уже существует"},
      {"hub_delete_missing", "DELETE", "/api/softether/hubs/NOHUB", nullptr, 404,
       "Хаб NOHUB не найден"},
      {"hub_select_missing", "POST", "/api/softether/hubs/NOHUB/online", nullptr, 404,
       "Хаб NOHUB не найден"},
  };
  for (const Failure& f : failures) {
    ToolScenario tool(base_dir());
    // Exit code and output come from the same fixture, so the pair stays consistent. The creation
    // case sends the hub name and password that its fixture echoes.
    tool.on_any().answer(tool_fixture_code(f.fixture), tool_fixture(f.fixture));
    HttpReply reply = send(http_, f.method, f.target, f.body);
    EXPECT_EQ(f.status, reply.status) << f.fixture;
    EXPECT_EQ(f.detail, reply.detail()) << f.fixture;
    EXPECT_TRUE(reply.json()["tool_output"].is_string()) << f.fixture;
  }
}

// A hub created with a password that already exists: the tool echoes the
// command line, password and all; the answer holds it nowhere.
TEST_F(HubsHttpTest, DuplicateHubShowsNoPassword) {
  std::string echoed = tool_fixture("hub_create_existing");
  const std::string sent = "HubCreate HUB2 /PASSWORD:hubpw2";
  // Puts this test's own hub and password into the echoed command line, so that the search below
  // looks for a distinctive text. If the fixture no longer holds the `sent` text, find() gives
  // npos and replace() throws, which fails the test instead of letting it pass without an echo.
  echoed.replace(echoed.find(sent), sent.size(), "HubCreate BRANCH /PASSWORD:SecretHubPw9");
  ToolScenario tool(base_dir());
  tool.on("HubCreate").answer(57, echoed);
  HttpReply reply =
      http_.post("/api/softether/hubs", Json{{"name", "BRANCH"}, {"password", "SecretHubPw9"}});
  EXPECT_EQ(409, reply.status);
  EXPECT_EQ("Хаб BRANCH уже существует", reply.detail());
  // Searches the whole body, so the password may appear neither in the detail nor in the tool's
  // output.
  EXPECT_EQ(std::string::npos, reply.body.find("SecretHubPw9")) << reply.body;
  // Shows that the echoed command line is still in the answer with its password masked. Without
  // this, an answer that dropped the output altogether would pass the check above.
  EXPECT_NE(std::string::npos, reply.body.find("/PASSWORD:********")) << reply.body;
}

TEST_F(HubsHttpTest, ToolThatCannotStartFailsTheChange) {
  ToolScenario tool(base_dir());
  // A change must report a missing tool with the same status and detail as reading the list does.
  tool.make_unstartable();
  HttpReply reply = http_.del("/api/softether/hubs/H1");
  EXPECT_EQ(503, reply.status);
  EXPECT_EQ("Утилита vpncmd не найдена", reply.detail());
}

}  // namespace
