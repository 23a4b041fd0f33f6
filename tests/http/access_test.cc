// The setup status, the first setup, the sign-in and the password change over
// a real socket, with the stand-in tool in place of the VPN server.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "access/panel_sessions.h"
#include "access/password_flows.h"
#include "access/setup.h"
#include "access/setup_code.h"
#include "access/sign_in_guard.h"
#include "core/settings.h"
#include "host/dispatch.h"
#include "host/startup.h"
#include "support/http_client.h"
#include "support/http_test_server.h"
#include "support/platform.h"
#include "support/tool_fixture.h"
#include "support/tool_scenario.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kMarker = "The command completed successfully";

// Reads what the service writes to standard error while `action` runs.
std::string log_of(const std::function<void()>& action) {
  std::fflush(stderr);
  char path[] = "/tmp/tarnwick-log-XXXXXX";
  const int capture = ::mkstemp(path);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(capture, STDERR_FILENO);
  action();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(capture);
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  ::unlink(path);
  return text.str();
}

// Requests as if from `address`, for addresses a test cannot connect from.
// With `token`, signed in with it.
HttpResponse from(const std::string& address, const std::string& method, const std::string& target,
                  const Json& body = nullptr, const std::string& token = "") {
  HttpRequest request;
  request.method = method;
  request.target = target;
  request.headers = {{"Host", "127.0.0.1"}, {"Content-Type", "application/json"}};
  if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);
  if (!body.is_null()) request.body = body.dump();
  request.client_address = address;
  return dispatch(request);
}

std::string detail_of(const HttpResponse& response) {
  return Json::parse(response.body)["detail"].get<std::string>();
}

class AccessTest : public HttpServerTest {
 protected:
  // The credential file's bytes; nullopt when there is none.
  std::optional<std::string> env() const {
    std::ifstream file(ENV_FILE, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }

  HttpReply setup(const std::string& password) const {
    return client().post("/api/setup-initial-password", {{"password", password}});
  }

  HttpReply login(const std::string& password) const {
    return client().post("/api/login", {{"password", password}});
  }

  HttpReply change(const std::string& current_password, const std::string& new_password) const {
    return signed_in_client().post(
        "/api/system/change-password",
        {{"current_password", current_password}, {"new_password", new_password}});
  }

  // True when a protected route admits `token` (its empty body then fails
  // validation, so nothing runs either way).
  bool admitted(const std::string& token) const {
    HttpClient http = client();
    http.set_bearer(token);
    const HttpReply reply = http.request("POST", "/api/system/change-password", "{}");
    EXPECT_TRUE(reply.status == 422 || reply.detail() == "Invalid credentials") << reply.body;
    return reply.status == 422;
  }

  // The token of a session answer, checked for shape and validity.
  std::string session_of(const HttpReply& reply) const {
    EXPECT_EQ(200, reply.status) << reply.body;
    const Json answer = reply.json();
    EXPECT_EQ((std::vector<std::string>{"success", "session"}), keys(answer));
    EXPECT_EQ(true, answer["success"]);
    const std::string token = answer.value("session", "");
    EXPECT_EQ(43u, token.size());
    EXPECT_TRUE(admitted(token));
    return token;
  }

  static std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> names;
    for (const auto& item : object.items()) names.push_back(item.key());
    return names;
  }

  static std::vector<std::string> passwords(const ToolScenario& tool) {
    std::vector<std::string> result;
    for (const ToolRun& run : tool.runs()) result.push_back(run.password());
    return result;
  }
};

// --- Setup status -----------------------------------------------------------

TEST_F(AccessTest, StatusWithPasswordStoredRunsNothing) {
  ToolScenario tool(base_dir());
  tool.on_any().succeed();
  store_password("secret");
  const HttpReply reply = client().get("/api/setup-status");
  EXPECT_EQ(200, reply.status);
  EXPECT_EQ(R"({"is_initialized":true,"needs_password_setup":false,"setup_code_required":false})",
            reply.body);
  EXPECT_TRUE(tool.runs().empty());
}

TEST_F(AccessTest, StatusWithNothingStoredAsksTheServer) {
  const struct {
    const char* name;
    std::optional<std::string> env;
    std::function<void(ToolScenario&)> arrange;
    bool pending;
    bool tool_runs = true;
  } cases[] = {
      {"empty password accepted", std::nullopt,
       [](ToolScenario& tool) { tool.on("ServerInfoGet").password("").answer(0); }, true},
      {"empty stored value", "SERVER_PASSWORD=\n",
       [](ToolScenario& tool) { tool.on("ServerInfoGet").password("").answer(0); }, true},
      {"marker without exit code 0", std::nullopt,
       [](ToolScenario& tool) { tool.on("ServerInfoGet").answer(1, std::string(kMarker)); }, false},
      {"empty password refused", std::nullopt,
       [](ToolScenario& tool) { tool.on("ServerInfoGet").answer(1, "", "Access denied\n"); },
       false},
  };
  for (const auto& c : cases) {
    ToolScenario tool(base_dir());
    forget_setup_status();
    fs::remove(ENV_FILE);
    if (c.env) std::ofstream(ENV_FILE, std::ios::binary) << *c.env;
    c.arrange(tool);
    const HttpReply reply = client().get("/api/setup-status");
    EXPECT_EQ(200, reply.status) << c.name;
    EXPECT_EQ((Json{{"is_initialized", !c.pending},
                    {"needs_password_setup", c.pending},
                    {"setup_code_required", false}}),
              reply.json())
        << c.name;
    if (!c.tool_runs) continue;
    EXPECT_EQ(std::vector<std::string>{"ServerInfoGet\n"}, tool.scripts()) << c.name;
    EXPECT_EQ(std::vector<std::string>{""}, passwords(tool)) << c.name;
  }
}

// A server the tool cannot reach says nothing about its password: the answer
// is the failure, never "initialized".
TEST_F(AccessTest, StatusWhenTheServerDoesNotAnswerIsTheFailure) {
  ToolScenario tool(base_dir());
  forget_setup_status();
  tool.fail_at_start(1, tool_fixture("connection_refused"));
  const HttpReply reply = client().get("/api/setup-status");
  EXPECT_EQ(502, reply.status) << reply.body;
  EXPECT_EQ("Нет связи с VPN-сервером: проверьте, что служба запущена", reply.detail());
  // With a password stored nothing is asked and setup is known to be done.
  store_password("secret");
  EXPECT_EQ(200, client().get("/api/setup-status").status);
}

// --- First setup ------------------------------------------------------------

TEST_F(AccessTest, SetupWhilePasswordStoredIsForbidden) {
  ToolScenario tool(base_dir());
  tool.on_any().succeed();
  store_password("secret");
  const HttpReply reply = setup("another");
  EXPECT_EQ(403, reply.status);
  EXPECT_EQ("Пароль уже установлен", reply.detail());
  EXPECT_TRUE(tool.runs().empty());
  EXPECT_EQ("SERVER_PASSWORD=secret\n", env());
}

TEST_F(AccessTest, SetupRefusesBadPasswordsRunningNothing) {
  ToolScenario tool(base_dir());
  tool.on_any().succeed();
  const struct {
    std::string password;
    std::string detail;
  } cases[] = {
      {"seven-7", "Пароль должен быть не менее 8 символов"},
      {"   seven-7  ", "Пароль должен быть не менее 8 символов"},
      {"", "Пароль должен быть не менее 8 символов"},
      {"with a space", ""},
      {" pass word-1 ", ""},
      {"tab\there-too", ""},
      {"\t/OUT:public/tap.txt", ""},
      {"quote\"d-password", ""},
      {std::string(256, 'p'), ""},
  };
  for (const auto& c : cases) {
    const HttpReply reply = setup(c.password);
    EXPECT_EQ(400, reply.status) << c.password;
    if (!c.detail.empty()) {
      EXPECT_EQ(c.detail, reply.detail()) << c.password;
    }
    EXPECT_FALSE(reply.detail().empty()) << c.password;
  }
  EXPECT_TRUE(tool.runs().empty());
  EXPECT_EQ(std::nullopt, env());
}

TEST_F(AccessTest, SetupSetsTrimmedPasswordStoresItAndOpensSession) {
  ToolScenario tool(base_dir());
  tool.on("ServerPasswordSet").password("").succeed();
  const std::string token = session_of(setup("  пароль-1 \t"));
  EXPECT_EQ(std::vector<std::string>{"ServerPasswordSet пароль-1\n"}, tool.scripts());
  EXPECT_EQ(std::vector<std::string>{""}, passwords(tool));
  EXPECT_EQ("SERVER_PASSWORD=пароль-1\n", env());
  EXPECT_EQ(403, setup("another").status);
}

TEST_F(AccessTest, SetupTakesExitCodeZeroOrMarker) {
  const std::function<void(ToolRule&)> successes[] = {
      [](ToolRule& rule) { rule.answer(0, "no marker"); },
      [](ToolRule& rule) { rule.answer(1, "\n" + std::string(kMarker) + "\n", "warning"); },
  };
  for (const auto& arrange : successes) {
    ToolScenario tool(base_dir());
    fs::remove(ENV_FILE);
    ToolRule rule = tool.on("ServerPasswordSet");
    arrange(rule);
    session_of(setup("secret-pw"));
    EXPECT_EQ("SERVER_PASSWORD=secret-pw\n", env());
  }
}

TEST_F(AccessTest, SetupFailureNamesTheToolsTextAndStoresNothing) {
  const std::string long_output = std::string(999, 'x') + "\n";
  const struct {
    std::function<void(ToolScenario&)> arrange;
    std::string detail;
  } cases[] = {
      {[](ToolScenario& tool) { tool.on("ServerPasswordSet").answer(1, "out", "Access denied\n"); },
       "Не удалось установить пароль: Access denied\n"},
      {[&](ToolScenario& tool) { tool.on("ServerPasswordSet").answer(9, long_output); },
       "Не удалось установить пароль: " + long_output},
      {[](ToolScenario& tool) { tool.on("ServerPasswordSet").answer(1); },
       "Не удалось установить пароль: "},
  };
  for (const auto& c : cases) {
    ToolScenario tool(base_dir());
    c.arrange(tool);
    const HttpReply reply = setup("secret-pw");
    EXPECT_EQ(500, reply.status);
    EXPECT_EQ(c.detail, reply.detail());
    EXPECT_EQ(std::nullopt, env());
  }
}

// The server must never get a password that the panel cannot keep, so the
// credential file is tried before the server changes.
TEST_F(AccessTest, SetupThatCouldNotSaveChangesNothing) {
  ToolScenario tool(base_dir());
  tool.on_any().succeed();
  fs::create_directory(ENV_FILE);
  const HttpReply reply = setup("secret-pw");
  EXPECT_EQ(500, reply.status);
  EXPECT_EQ("Не удалось сохранить пароль в файл " + ENV_FILE.string() + ": " + ENV_FILE.string() +
                " is not a regular file. Пароль VPN-сервера не изменён",
            reply.detail());
  EXPECT_TRUE(tool.runs().empty());
  EXPECT_TRUE(fs::is_directory(ENV_FILE));
}

// --- Sign-in ----------------------------------------------------------------

TEST_F(AccessTest, SignInWithStoredPasswordComparesExactlyAndRunsNothing) {
  ToolScenario tool(base_dir());
  tool.on_any().succeed();
  store_password("Secret");
  session_of(login("Secret"));
  for (const std::string offered : {"Secret ", " Secret", "secret", "Secre", "", "Secret\n"}) {
    SIGN_INS.clear();
    const HttpReply reply = login(offered);
    EXPECT_EQ(401, reply.status) << offered;
    EXPECT_EQ("Неверный пароль администратора", reply.detail()) << offered;
  }
  EXPECT_TRUE(tool.runs().empty());
  EXPECT_EQ("SERVER_PASSWORD=Secret\n", env());
}

TEST_F(AccessTest, SignInWhileNothingStoredTakesOverTheServersPassword) {
  ToolScenario tool(base_dir());
  tool.on("ServerInfoGet").password(" lead space").answer(0);
  EXPECT_EQ(401, login("lead space").status);
  session_of(login(" lead space"));
  EXPECT_EQ((std::vector<std::string>{"lead space", " lead space"}), passwords(tool));
  EXPECT_EQ((std::vector<std::string>{"ServerInfoGet\n", "ServerInfoGet\n"}), tool.scripts());
  EXPECT_EQ("SERVER_PASSWORD= lead space\n", env());

  // From now on the stored password decides.
  tool.clear_runs();
  session_of(login(" lead space"));
  EXPECT_EQ(401, login("lead space").status);
  EXPECT_TRUE(tool.runs().empty());
}

// An empty password is no proof of anything, even while the server takes it:
// such a session would outlive the first setup.
TEST_F(AccessTest, SignInWithEmptyPasswordIsRefusedWithoutRun) {
  ToolScenario tool(base_dir());
  tool.on_any().answer(0);
  const HttpReply reply = login("");
  EXPECT_EQ(401, reply.status);
  EXPECT_EQ("Неверный пароль администратора", reply.detail());
  EXPECT_TRUE(tool.runs().empty());
  EXPECT_EQ(std::nullopt, env());
}

TEST_F(AccessTest, SignInRefusedByTheServerStoresNothing) {
  ToolScenario tool(base_dir());
  tool.on("ServerInfoGet").answer(1, std::string(kMarker));
  const HttpReply reply = login("secret");
  EXPECT_EQ(401, reply.status);
  EXPECT_EQ("Неверный пароль администратора", reply.detail());
  EXPECT_EQ(std::vector<std::string>{"secret"}, passwords(tool));
  EXPECT_EQ(std::nullopt, env());
}

// The credential file loses white space at the end of a line and cannot hold
// a line break, so such a password is never taken over.
TEST_F(AccessTest, SignInWithUnstorablePasswordRunsNothing) {
  ToolScenario tool(base_dir());
  tool.on_any().answer(0);
  for (const std::string offered : {"trailing ", "trailing\xc2\xa0", "two\nlines", "a\rb"}) {
    SIGN_INS.clear();
    const HttpReply reply = login(offered);
    EXPECT_EQ(401, reply.status);
    EXPECT_EQ("Неверный пароль администратора", reply.detail());
  }
  EXPECT_TRUE(tool.runs().empty());
  EXPECT_EQ(std::nullopt, env());
}

TEST_F(AccessTest, SignInProbeEndsAfterThreeSecondsAndKillsTheTool) {
  ToolScenario tool(base_dir());
  tool.on("ServerInfoGet").hang();
  const auto start = std::chrono::steady_clock::now();
  const HttpReply reply = login("secret");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(401, reply.status);
  EXPECT_EQ("Неверный пароль администратора", reply.detail());
  EXPECT_GE(elapsed, 3s);
  EXPECT_LT(elapsed, 6s);
  ASSERT_EQ(1u, tool.runs().size());
  EXPECT_NE(0, tool.runs()[0].grandchild_pid);
  EXPECT_TRUE(tool.runs()[0].ended());
  EXPECT_EQ(std::nullopt, env());
}

TEST_F(AccessTest, SignInWhoseSaveFailsIsInternalError) {
  ToolScenario tool(base_dir());
  tool.on("ServerInfoGet").answer(0);
  fs::create_directory(ENV_FILE);
  const HttpReply reply = login("secret");
  EXPECT_EQ(500, reply.status);
  EXPECT_TRUE(reply.detail().starts_with("Не удалось сохранить пароль в файл ")) << reply.body;
}

// --- Password change --------------------------------------------------------

TEST_F(AccessTest, ChangeRefusesBadRequestsRunningNothing) {
  ToolScenario tool(base_dir());
  tool.on_any().succeed();
  store_password("old");
  const struct {
    std::string current;
    std::string next;
    std::string detail;
  } cases[] = {
      {"wrong", "seven-7", "Новый пароль должен быть не менее 8 символов"},
      {"old", "", "Новый пароль должен быть не менее 8 символов"},
      {"wrong", "eight-88", "Текущий пароль введён неверно"},
      {"old ", "eight-88", "Текущий пароль введён неверно"},
      {"old\t/OUT:public/tap.txt", "eight-88", "Текущий пароль введён неверно"},
      {"old", "new pass word", ""},
      {"old", "new\tpassword", ""},
      {"old", "/OUT:public/tap.txt", ""},
      {"old", "new-password\xc2\xa0", "Пароль не может оканчиваться пробельным символом"},
      {"old", std::string(256, 'n'), ""},
  };
  for (const auto& c : cases) {
    const HttpReply reply = change(c.current, c.next);
    EXPECT_EQ(400, reply.status) << c.next;
    if (!c.detail.empty()) {
      EXPECT_EQ(c.detail, reply.detail()) << c.next;
    }
    EXPECT_FALSE(reply.detail().empty()) << c.next;
  }
  EXPECT_TRUE(tool.runs().empty());
  EXPECT_EQ("SERVER_PASSWORD=old\n", env());
}

// With nothing stored there is nothing to check the current password
// against: a change then would hand the server to whoever holds a session.
TEST_F(AccessTest, ChangeWithNothingStoredIsRefusedRunningNothing) {
  ToolScenario tool(base_dir());
  tool.on_any().succeed();
  fs::remove(ENV_FILE);
  for (const std::string current : {"", "whatever", "\t/OUT:public/tap.txt"}) {
    const HttpReply reply = change(current, "eight-888");
    EXPECT_EQ(409, reply.status) << reply.body;
    EXPECT_EQ("Пароль администратора не сохранён в файле " + ENV_FILE.string() +
                  ": сверить текущий пароль не с чем. Выйдите и войдите снова",
              reply.detail());
  }
  EXPECT_TRUE(tool.runs().empty());
  EXPECT_FALSE(fs::exists(ENV_FILE));
}

TEST_F(AccessTest, ChangeSetsVerifiesAndStores) {
  ToolScenario tool(base_dir());
  // The marker decides a set run, whatever its exit code.
  tool.on("ServerPasswordSet").password("old").answer(1, std::string(kMarker));
  tool.on("ServerInfoGet").password("новый-пароль").succeed();
  store_password("old");
  const std::string other = create_session();
  HttpClient http = signed_in_client();
  const HttpReply reply =
      http.post("/api/system/change-password",
                {{"current_password", "old"}, {"new_password", "новый-пароль"}});
  EXPECT_EQ(200, reply.status);
  EXPECT_EQ(R"({"success":true,"message":"Пароль сервера и веб-интерфейса успешно изменён"})",
            reply.body);
  EXPECT_EQ((std::vector<std::string>{"ServerPasswordSet новый-пароль\n", "ServerInfoGet\n"}),
            tool.scripts());
  EXPECT_EQ((std::vector<std::string>{"old", "новый-пароль"}), passwords(tool));
  EXPECT_EQ("SERVER_PASSWORD=новый-пароль\n", env());
  // The caller's session outlives the change; every other one ends.
  EXPECT_EQ(422, http.request("POST", "/api/system/change-password", "{}").status);
  EXPECT_FALSE(admitted(other));
}

TEST_F(AccessTest, ChangeRetriesWithEmptyPasswordAndLetsVerificationDecide) {
  const struct {
    const char* name;
    std::function<void(ToolScenario&)> arrange;
    std::vector<std::string> passwords;
  } cases[] = {
      {"second set run succeeds",
       [](ToolScenario& tool) {
         tool.on("ServerPasswordSet").password("").succeed();
         tool.on("ServerInfoGet").password("new-password").succeed();
       },
       {"old", "", "new-password"}},
      {"both set runs fail but the server has it",
       [](ToolScenario& tool) {
         tool.on("ServerPasswordSet").answer(1, "Error", "Access denied");
         tool.on("ServerInfoGet").password("new-password").answer(1, "Server Name |VPN\n");
       },
       {"old", "", "new-password"}},
      {"marker outweighs an error",
       [](ToolScenario& tool) {
         tool.on("ServerPasswordSet").answer(1);
         tool.on("ServerInfoGet")
             .answer(1, "Server Name |VPN\nError occurred.\n" + std::string(kMarker) + "\n");
       },
       {"old", "", "new-password"}},
  };
  for (const auto& c : cases) {
    ToolScenario tool(base_dir());
    store_password("old");
    c.arrange(tool);
    const HttpReply reply = change("old", "new-password");
    EXPECT_EQ(200, reply.status) << c.name << ": " << reply.body;
    EXPECT_EQ(c.passwords, passwords(tool)) << c.name;
    EXPECT_EQ("SERVER_PASSWORD=new-password\n", env()) << c.name;
  }
}

TEST_F(AccessTest, ChangeNotVerifiedNamesTheLastSetRun) {
  // The tool ends every line, the last one too.
  const std::string long_output = std::string(300, 'a') + std::string(199, 'b') + "\n";
  const struct {
    const char* name;
    std::function<void(ToolScenario&)> arrange;
    std::string reason;
  } cases[] = {
      {"error text of the second run",
       [](ToolScenario& tool) {
         tool.on("ServerPasswordSet").password("old").answer(0, "first", "first error");
         tool.on("ServerPasswordSet").password("").answer(1, "second", "Access denied");
       },
       "Access denied"},
      {"last 200 characters of the output",
       [&](ToolScenario& tool) { tool.on("ServerPasswordSet").answer(1, long_output); },
       std::string(199, 'b') + "\n"},
      {"empty output whatever the error text",
       [](ToolScenario& tool) { tool.on("ServerPasswordSet").answer(1, "", "Timeout"); },
       "Ошибка авторизации"},
      {"verification shows an error",
       [](ToolScenario& tool) {
         tool.on("ServerPasswordSet").answer(1, "set failed\n");
         tool.on("ServerInfoGet").answer(0, "Server Name |VPN\nError\n");
       },
       "set failed\n"},
  };
  for (const auto& c : cases) {
    ToolScenario tool(base_dir());
    // The server still takes the old password, so nothing is left pending.
    tool.on("ServerInfoGet").password("old").succeed();
    store_password("old");
    c.arrange(tool);
    const HttpReply reply = change("old", "new-password");
    EXPECT_EQ(500, reply.status) << c.name;
    EXPECT_EQ("Сервер SoftEther не принял новый пароль: " + c.reason, reply.detail()) << c.name;
    EXPECT_EQ("SERVER_PASSWORD=old\n", env()) << c.name;
  }
}

// A change the server neither confirms nor refuses (it takes neither
// password) keeps the new password pending for the start to settle.
TEST_F(AccessTest, ChangeNeitherPasswordSignsInKeepsThePendingOne) {
  ToolScenario tool(base_dir());
  tool.accept_only({});
  store_password("old");
  EXPECT_EQ(500, change("old", "new-password").status);
  EXPECT_EQ("SERVER_PASSWORD=old\nPENDING_SERVER_PASSWORD=new-password\n", env());
  EXPECT_EQ((std::vector<std::string>{"old", "", "new-password", "old"}), passwords(tool));
}

// A credential file that cannot be replaced (here its temporary's name would
// be too long) is found out by the pending record, before the server changes.
TEST_F(AccessTest, ChangeThatCouldNotSaveChangesNothing) {
  ToolScenario tool(base_dir());
  tool.on_any().succeed();
  const fs::path saved_env = ENV_FILE;
  ENV_FILE = base_dir() / std::string(250, 'e');
  store_password("current-password");
  const HttpReply reply = change("current-password", "new-password");
  const fs::path long_env = ENV_FILE;
  ENV_FILE = saved_env;
  EXPECT_EQ(500, reply.status);
  EXPECT_TRUE(
      reply.detail().starts_with("Не удалось сохранить пароль в файл " + long_env.string() + ": "))
      << reply.body;
  EXPECT_TRUE(reply.detail().ends_with(". Пароль VPN-сервера не изменён")) << reply.body;
  EXPECT_TRUE(tool.runs().empty());
}

// The new password is on record before the server has it, and goes with the
// save: a crash in between leaves the start something to try.
TEST_F(AccessTest, ChangeKeepsTheNewPasswordPendingWhileTheServerChanges) {
  ToolScenario tool(base_dir());
  tool.on("ServerPasswordSet").password("old-password").wait_for_release().succeed();
  tool.on("ServerInfoGet").password("new-password").succeed();
  store_password("old-password");
  std::optional<std::string> during;
  std::thread watcher([&] {
    if (tool.wait_until_held(1, 10s)) during = env();
    tool.release();
  });
  const HttpReply reply = change("old-password", "new-password");
  watcher.join();
  EXPECT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ("SERVER_PASSWORD=old-password\nPENDING_SERVER_PASSWORD=new-password\n", during);
  EXPECT_EQ("SERVER_PASSWORD=new-password\n", env());
}

// A start after a crash mid-change keeps whichever password the server
// takes, the pending one first, and says which without either.
TEST_F(AccessTest, StartSettlesAnInterruptedChange) {
  const std::string both = "SERVER_PASSWORD=old-password\nPENDING_SERVER_PASSWORD=new-password\n";
  const struct {
    std::vector<std::string> accepted;
    std::string file;
    std::string logged;
  } cases[] = {
      {{"new-password"}, "SERVER_PASSWORD=new-password\n", "takes the new password"},
      {{"old-password"}, "SERVER_PASSWORD=old-password\n", "takes the stored password"},
      {{}, both, "is not settled"},
  };
  for (const auto& c : cases) {
    ToolScenario tool(base_dir());
    tool.accept_only(c.accepted);
    tool.on("ServerInfoGet").succeed();
    std::ofstream(ENV_FILE, std::ios::binary | std::ios::trunc) << both;
    const std::string log = log_of([&] { prepare_base_dir(base_dir()); });
    SOFTETHER_CONFIG_DIR = base_dir() / "softether";
    EXPECT_EQ(c.file, env()) << c.logged;
    EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
    EXPECT_EQ(std::string::npos, log.find("-password")) << log;
    const std::vector<std::string> tried = passwords(tool);
    EXPECT_EQ("new-password", tried.at(0)) << c.logged;
  }
}

// Should the save fail all the same once the server has the new password
// (here the file turns into a directory while the new password is verified),
// the server goes back to the old one, which the file still holds.
TEST_F(AccessTest, ChangeWhoseSaveFailsSetsTheServerBack) {
  ToolScenario tool(base_dir());
  tool.on("ServerPasswordSet new-password").password("old-password").succeed();
  tool.on("ServerInfoGet").password("new-password").wait_for_release().succeed();
  tool.on("ServerPasswordSet old-password").password("new-password").succeed();
  store_password("old-password");
  bool spoiled = false;
  std::thread spoiler([&] {
    spoiled = tool.wait_until_held(1, 10s);
    fs::remove(ENV_FILE);
    fs::create_directory(ENV_FILE);
    tool.release();
  });
  const HttpReply reply = change("old-password", "new-password");
  spoiler.join();
  ASSERT_TRUE(spoiled) << "the new password was never verified";
  EXPECT_EQ(500, reply.status);
  EXPECT_TRUE(reply.detail().starts_with("Не удалось сохранить новый пароль: ")) << reply.body;
  EXPECT_TRUE(reply.detail().ends_with(". Пароль VPN-сервера возвращён к прежнему")) << reply.body;
  EXPECT_EQ((std::vector<std::string>{"ServerPasswordSet new-password\n", "ServerInfoGet\n",
                                      "ServerPasswordSet old-password\n"}),
            tool.scripts());
}

// --- Flows that race --------------------------------------------------------

constexpr int kRacers = 6;

// Runs `request(i)` for every racer at once and gives the statuses in order.
std::vector<int> race(const std::function<HttpReply(int)>& request) {
  std::vector<int> statuses(kRacers);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRacers; ++i) {
    threads.emplace_back([&, i] { statuses[i] = request(i).status; });
  }
  for (auto& thread : threads) thread.join();
  return statuses;
}

using AccessConcurrencyTest = AccessTest;

TEST_F(AccessConcurrencyTest, OneOfManyFirstSetupsWins) {
  ToolScenario tool(base_dir());
  tool.on("ServerPasswordSet").password("").delay(200ms).succeed();
  const std::vector<int> statuses =
      race([&](int i) { return setup("password-" + std::to_string(i)); });
  // The others find the password stored, or the first one still at work.
  EXPECT_EQ(1, std::count(statuses.begin(), statuses.end(), 200));
  EXPECT_EQ(kRacers - 1, std::count(statuses.begin(), statuses.end(), 403) +
                             std::count(statuses.begin(), statuses.end(), 503));
  ASSERT_EQ(1u, tool.scripts().size());
  const std::string winner = tool.scripts()[0].substr(std::string("ServerPasswordSet ").size());
  EXPECT_EQ("SERVER_PASSWORD=" + winner, env());
}

TEST_F(AccessConcurrencyTest, OneOfManyFirstSignInsIsStored) {
  ToolScenario tool(base_dir());
  tool.on("ServerInfoGet").delay(200ms).answer(0);
  const std::vector<int> statuses =
      race([&](int i) { return login("password" + std::to_string(i)); });
  EXPECT_EQ(1, std::count(statuses.begin(), statuses.end(), 200));
  EXPECT_EQ(kRacers - 1, std::count(statuses.begin(), statuses.end(), 401) +
                             std::count(statuses.begin(), statuses.end(), 503));
  ASSERT_EQ(1u, tool.runs().size());
  EXPECT_EQ("SERVER_PASSWORD=" + tool.runs()[0].password() + "\n", env());
}

// Sign-ins compare with the stored password while changes store new ones:
// every sign-in gets a clean answer, and every change goes through.
TEST_F(AccessConcurrencyTest, SignInsDuringChanges) {
  ToolScenario tool(base_dir());
  tool.on_any().succeed();
  store_password("password0");
  std::atomic<bool> done = false;
  std::atomic<int> unexpected = 0;
  std::vector<std::thread> signers;
  for (int i = 0; i < kRacers; ++i) {
    signers.emplace_back([&, i] {
      // Another client than the changes', whose wrong guesses would make
      // the changes wait as well.
      HttpClient http = client();
      http.set_source("127.0.0.2");
      while (!done) {
        // Wrong guesses soon make the address wait: 429 is clean as well.
        const int status =
            http.post("/api/login", {{"password", "password" + std::to_string(i % 3)}}).status;
        if (status != 200 && status != 401 && status != 429) ++unexpected;
      }
    });
  }
  for (int round = 0; round < 6; ++round) {
    const HttpReply reply = change("password" + std::to_string(round % 3),
                                   "password" + std::to_string((round + 1) % 3));
    EXPECT_EQ(200, reply.status) << reply.body;
  }
  done = true;
  for (auto& signer : signers) signer.join();
  EXPECT_EQ(0, unexpected);
  EXPECT_EQ("SERVER_PASSWORD=password0\n", env());
}

// --- Sessions ---------------------------------------------------------------

TEST_F(AccessTest, LogoutEndsTheCallersSessionAlone) {
  const std::string other = create_session();
  HttpClient http = signed_in_client();
  const HttpReply reply = http.post("/api/logout");
  EXPECT_EQ(204, reply.status);
  EXPECT_EQ("", reply.body);
  EXPECT_EQ(401, http.post("/api/logout").status);
  EXPECT_EQ(401, http.request("POST", "/api/system/change-password", "{}").status);
  EXPECT_TRUE(admitted(other));
  EXPECT_EQ(401, client().post("/api/logout").status);
}

// Whatever was open before the first password (a session opened by a hand
// -made one, say) must not outlive it.
TEST_F(AccessTest, FirstPasswordEndsEveryEarlierSession) {
  const struct {
    const char* name;
    std::function<void(ToolScenario&)> arrange;
    std::function<HttpReply()> request;
  } cases[] = {
      {"setup", [](ToolScenario& tool) { tool.on("ServerPasswordSet").succeed(); },
       [&] { return setup("first-password"); }},
      {"sign-in taking over", [](ToolScenario& tool) { tool.on("ServerInfoGet").answer(0); },
       [&] { return login("set-elsewhere"); }},
  };
  for (const auto& c : cases) {
    ToolScenario tool(base_dir());
    fs::remove(ENV_FILE);
    c.arrange(tool);
    const std::string earlier = create_session();
    const std::string token = session_of(c.request());
    EXPECT_FALSE(admitted(earlier)) << c.name;
    EXPECT_TRUE(admitted(token)) << c.name;
  }
}

// --- Guessing ---------------------------------------------------------------

// The sign-in answer for `body` from `address` once its wait of `wait` is
// over, asking every 50 ms while it is answered 429; the last 429 when the
// wait lasts more than a second longer.
HttpResponse after_the_wait(const std::string& address, const Json& body,
                            std::chrono::seconds wait) {
  const auto give_up = std::chrono::steady_clock::now() + wait + 1s;
  HttpResponse answer = from(address, "POST", "/api/login", body);
  while (answer.status == 429 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(50ms);
    answer = from(address, "POST", "/api/login", body);
  }
  return answer;
}

TEST_F(AccessTest, RepeatedFailuresMakeTheAddressWaitWhileOthersSignIn) {
  ToolScenario tool(base_dir());
  store_password("right-password");
  const Json wrong = {{"password", "wrong-password"}};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(401, from("192.0.2.10", "POST", "/api/login", wrong).status);

  // The 6th attempt waits: answered at once, even with the right password.
  const auto start = std::chrono::steady_clock::now();
  HttpResponse refused = from("192.0.2.10", "POST", "/api/login", {{"password", "right-password"}});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ(429, refused.status);
  EXPECT_EQ(std::optional<std::string>("1"), refused.header("Retry-After"));
  EXPECT_EQ("Слишком много неудачных попыток входа. Повторите через 1 с.", detail_of(refused));
  // The same /64 of IPv6 counts as one client; another address does not.
  EXPECT_EQ(200, from("192.0.2.11", "POST", "/api/login", {{"password", "right-password"}}).status);

  // Once the wait is over (asking again until then, which costs nothing), a
  // failure doubles it.
  EXPECT_EQ(401, after_the_wait("192.0.2.10", wrong, 1s).status);
  refused = from("192.0.2.10", "POST", "/api/login", wrong);
  EXPECT_EQ(429, refused.status);
  EXPECT_EQ(std::optional<std::string>("2"), refused.header("Retry-After"));

  // A success once the wait is over starts the count afresh.
  EXPECT_EQ(200, after_the_wait("192.0.2.10", {{"password", "right-password"}}, 2s).status);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(401, from("192.0.2.10", "POST", "/api/login", wrong).status);
  EXPECT_TRUE(tool.runs().empty());
}

constexpr std::string_view kChange = "/api/system/change-password";

// A session may not serve to guess the administrator password: wrong
// current passwords count for the session, which the 5th ends.
TEST_F(AccessTest, WrongCurrentPasswordsEndTheSessionThatGuesses) {
  ToolScenario tool(base_dir());
  store_password("right-password");
  const std::string token = create_session();
  const Json wrong = {{"current_password", "wrong-password"}, {"new_password", "new-password"}};
  // Each from an address of its own, so that only the session's count plays.
  for (int i = 1; i < PanelSessionTable::kWrongPasswordsPerSession; ++i) {
    const HttpResponse refused =
        from("192.0.2." + std::to_string(i), "POST", std::string(kChange), wrong, token);
    EXPECT_EQ(400, refused.status) << i;
    EXPECT_EQ("Текущий пароль введён неверно", detail_of(refused));
  }
  const HttpResponse ended = from("192.0.2.5", "POST", std::string(kChange), wrong, token);
  EXPECT_EQ(401, ended.status);
  EXPECT_EQ("Текущий пароль введён неверно 5 раз подряд: сеанс завершён, войдите снова",
            detail_of(ended));
  const Json right = {{"current_password", "right-password"}, {"new_password", "new-password"}};
  const HttpResponse after = from("192.0.2.6", "POST", std::string(kChange), right, token);
  EXPECT_EQ(401, after.status);
  EXPECT_EQ("Invalid credentials", detail_of(after));
  EXPECT_TRUE(tool.runs().empty());
  EXPECT_EQ("SERVER_PASSWORD=right-password\n", env());
}

// They count for the address as failed sign-ins do, whatever the session,
// and the one count holds both.
TEST_F(AccessTest, WrongCurrentPasswordsMakeTheAddressWait) {
  ToolScenario tool(base_dir());
  store_password("right-password");
  const Json wrong = {{"current_password", "wrong-password"}, {"new_password", "new-password"}};
  const Json right = {{"current_password", "right-password"}, {"new_password", "new-password"}};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(400,
              from("192.0.2.20", "POST", std::string(kChange), wrong, create_session()).status);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(401, from("192.0.2.20", "POST", "/api/login", {{"password", "wrong"}}).status);
  const HttpResponse refused =
      from("192.0.2.20", "POST", std::string(kChange), right, create_session());
  EXPECT_EQ(429, refused.status);
  EXPECT_EQ(std::optional<std::string>("1"), refused.header("Retry-After"));
  EXPECT_EQ("Слишком много неудачных попыток ввода пароля. Повторите через 1 с.",
            detail_of(refused));
  EXPECT_EQ(429, from("192.0.2.20", "POST", "/api/login", {{"password", "right-password"}}).status);
  EXPECT_TRUE(tool.runs().empty());
}

TEST_F(AccessTest, SignInsAreLoggedWithTheAddressNeverThePassword) {
  ToolScenario tool(base_dir());
  store_password("Right-Secret-55");
  const std::string failed = log_of([] {
    from("198.51.100.23", "POST", "/api/login", {{"password", "Wrong-Secret-77"}});
  });
  EXPECT_NE(std::string::npos, failed.find("sign-in failed from 198.51.100.23")) << failed;
  EXPECT_EQ(std::string::npos, failed.find("Wrong-Secret-77")) << failed;
  const std::string signed_in = log_of([] {
    from("198.51.100.23", "POST", "/api/login", {{"password", "Right-Secret-55"}});
  });
  EXPECT_NE(std::string::npos, signed_in.find("sign-in from 198.51.100.23")) << signed_in;
  EXPECT_EQ(std::string::npos, signed_in.find("Right-Secret-55")) << signed_in;
}

// --- Setup from elsewhere ---------------------------------------------------

TEST_F(AccessTest, SetupFromAnotherMachineNeedsTheSetupCode) {
  ToolScenario tool(base_dir());
  tool.on("ServerInfoGet").password("").answer(0);
  tool.on("ServerPasswordSet").succeed();
  const std::string code = issue_setup_code();
  const std::string remote = "203.0.113.5";

  HttpResponse status = from(remote, "GET", "/api/setup-status");
  EXPECT_EQ(R"({"is_initialized":false,"needs_password_setup":true,"setup_code_required":true})",
            status.body);
  const struct {
    Json body;
    std::string detail;
  } refusals[] = {
      {{{"password", "first-password"}},
       "Для первой настройки с другого компьютера нужен код установки: он записан в журнал службы "
       "при её запуске"},
      {{{"password", "first-password"}, {"setup_code", "AAAA-BBBB-CCCC"}},
       "Неверный код установки"},
  };
  for (const auto& c : refusals) {
    for (const char* target : {"/api/setup-initial-password", "/api/login"}) {
      const HttpResponse refused = from(remote, "POST", target, c.body);
      EXPECT_EQ(403, refused.status) << target;
      EXPECT_EQ(c.detail, detail_of(refused)) << target;
    }
  }
  EXPECT_EQ(std::vector<std::string>{"ServerInfoGet\n"}, tool.scripts());
  EXPECT_EQ(std::nullopt, env());

  // Letter case and dashes do not matter; the code then is used up.
  std::string typed = code;
  std::erase(typed, '-');
  std::transform(typed.begin(), typed.end(), typed.begin(), ::tolower);
  const HttpResponse done = from(remote, "POST", "/api/setup-initial-password",
                                 {{"password", "first-password"}, {"setup_code", typed}});
  EXPECT_EQ(200, done.status) << done.body;
  EXPECT_EQ("SERVER_PASSWORD=first-password\n", env());
  EXPECT_FALSE(setup_code_matches(code));
  EXPECT_EQ(R"({"is_initialized":true,"needs_password_setup":false,"setup_code_required":false})",
            from(remote, "GET", "/api/setup-status").body);
}

TEST_F(AccessTest, WrongSetupCodesCountAsFailedAttempts) {
  ToolScenario tool(base_dir());
  issue_setup_code();
  const Json guess = {{"password", "first-password"}, {"setup_code", "AAAA-BBBB-CCCC"}};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(403, from("203.0.113.6", "POST", "/api/setup-initial-password", guess).status);
  EXPECT_EQ(429, from("203.0.113.6", "POST", "/api/setup-initial-password", guess).status);
  EXPECT_TRUE(tool.runs().empty());
}

// --- Unauthenticated runs ---------------------------------------------------

TEST(SetupStatusConcurrencyTest, ManySetupStatusRequestsShareOneRun) {
  // All callers come from 127.0.0.1, so the per-address cap is lifted here.
  HttpServerOptions options;
  options.max_connections_per_address = 256;
  TestServer server(options);
  ToolScenario tool(server.base_dir());
  tool.on("ServerInfoGet").password("").delay(300ms).answer(0);
  constexpr int kCallers = 200;
  std::vector<int> statuses(kCallers);
  std::vector<std::thread> callers;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCallers; ++i)
    callers.emplace_back([&, i] { statuses[i] = server.client().get("/api/setup-status").status; });
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(kCallers, std::count(statuses.begin(), statuses.end(), 200));
  // One run for all that come while it runs and for two seconds after: a
  // slow machine, whose callers come over a longer time, may need one more
  // run for each further two seconds, never one for each caller.
  const auto spread = std::chrono::steady_clock::now() - start;
  EXPECT_LE(tool.runs().size(), std::size_t(2 + spread / 2s))
      << "callers came over " << spread / 1ms << " ms";
  EXPECT_GE(tool.runs().size(), 1u);
}

// Anyone may call setup and sign-in: none of them may hold a worker waiting
// while another password flow runs.
TEST_F(AccessTest, OpenRoutesDoNotWaitForAnotherPasswordFlow) {
  ToolScenario tool(base_dir());
  tool.on_any().answer(0);
  std::lock_guard busy(PASSWORD_FLOWS);
  for (const auto& [target, body] : std::vector<std::pair<std::string, Json>>{
           {"/api/setup-initial-password", {{"password", "first-password"}}},
           {"/api/login", {{"password", "set-elsewhere"}}}}) {
    const auto start = std::chrono::steady_clock::now();
    const HttpReply reply = client().post(target, body);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << target;
    EXPECT_EQ(503, reply.status) << target;
    EXPECT_EQ("2", reply.header("Retry-After")) << target;
  }
  EXPECT_TRUE(tool.runs().empty());
}

// --- The tool missing -------------------------------------------------------

TEST_F(AccessTest, WithoutARunnableToolEveryRouteSaysSo) {
  ToolScenario tool(base_dir());
  tool.make_unstartable();
  const struct {
    bool stored;
    std::function<HttpReply()> request;
  } cases[] = {
      {false, [&] { return client().get("/api/setup-status"); }},
      {false, [&] { return setup("first-password"); }},
      {false, [&] { return login("set-elsewhere"); }},
      {true, [&] { return change("old-password", "new-password"); }},
      {true, [&] { return signed_in_client().get("/api/softether/hubs"); }},
      {true, [&] { return signed_in_client().get("/api/softether/status-info"); }},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    fs::remove(ENV_FILE);
    forget_setup_status();
    if (cases[i].stored) store_password("old-password");
    const HttpReply reply = cases[i].request();
    EXPECT_EQ(503, reply.status) << i << ": " << reply.body;
    EXPECT_EQ("Утилита vpncmd не найдена", reply.detail()) << i;
  }
}

}  // namespace
