// The setup status, the first setup, the sign-in and the password change over
// a real socket, with the stand-in tool in place of the VPN server.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "support/http_client.h"
#include "support/http_test_server.h"
#include "support/tool_scenario.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kMarker = "The command completed successfully";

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
  EXPECT_EQ(R"({"is_initialized":true,"needs_password_setup":false})", reply.body);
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
      {"tool cannot start", std::nullopt, [](ToolScenario& tool) { tool.make_unstartable(); },
       false, false},
  };
  for (const auto& c : cases) {
    ToolScenario tool(base_dir());
    fs::remove(ENV_FILE);
    if (c.env) std::ofstream(ENV_FILE) << *c.env;
    c.arrange(tool);
    const HttpReply reply = client().get("/api/setup-status");
    EXPECT_EQ(200, reply.status) << c.name;
    EXPECT_EQ((Json{{"is_initialized", !c.pending}, {"needs_password_setup", c.pending}}),
              reply.json())
        << c.name;
    if (!c.tool_runs) continue;
    EXPECT_EQ(std::vector<std::string>{"ServerInfoGet\n"}, tool.scripts()) << c.name;
    EXPECT_EQ(std::vector<std::string>{""}, passwords(tool)) << c.name;
  }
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
      {"ab", "Пароль должен быть не менее 3 символов"},
      {"   ab  ", "Пароль должен быть не менее 3 символов"},
      {"", "Пароль должен быть не менее 3 символов"},
      {"a b", ""},
      {" pass word ", ""},
      {"tab\there", ""},
      {"quote\"d", ""},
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
  const std::string token = session_of(setup("  пар \t"));
  EXPECT_EQ(std::vector<std::string>{"ServerPasswordSet пар\n"}, tool.scripts());
  EXPECT_EQ(std::vector<std::string>{""}, passwords(tool));
  EXPECT_EQ("SERVER_PASSWORD=пар\n", env());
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
    session_of(setup("secret"));
    EXPECT_EQ("SERVER_PASSWORD=secret\n", env());
  }
}

TEST_F(AccessTest, SetupFailureNamesTheToolsTextAndStoresNothing) {
  const std::string long_output(1000, 'x');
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
      {[](ToolScenario& tool) { tool.make_unstartable(); },
       "Не удалось установить пароль: Permission denied"},
  };
  for (const auto& c : cases) {
    ToolScenario tool(base_dir());
    c.arrange(tool);
    const HttpReply reply = setup("secret");
    EXPECT_EQ(500, reply.status);
    EXPECT_EQ(c.detail, reply.detail());
    EXPECT_EQ(std::nullopt, env());
  }
}

TEST_F(AccessTest, SetupWhoseSaveFailsIsInternalErrorWithoutSession) {
  ToolScenario tool(base_dir());
  tool.on("ServerPasswordSet").succeed();
  fs::create_directory(ENV_FILE);
  const HttpReply reply = setup("secret");
  EXPECT_EQ(500, reply.status);
  EXPECT_EQ("Internal Server Error", reply.body);
  EXPECT_EQ(1u, tool.runs().size());
  EXPECT_TRUE(fs::is_directory(ENV_FILE));
}

// --- Sign-in ----------------------------------------------------------------

TEST_F(AccessTest, SignInWithStoredPasswordComparesExactlyAndRunsNothing) {
  ToolScenario tool(base_dir());
  tool.on_any().succeed();
  store_password("Secret");
  session_of(login("Secret"));
  for (const std::string offered : {"Secret ", " Secret", "secret", "Secre", "", "Secret\n"}) {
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

TEST_F(AccessTest, SignInWithEmptyPasswordKeepsSetupPending) {
  ToolScenario tool(base_dir());
  tool.on("ServerInfoGet").password("").answer(0);
  session_of(login(""));
  EXPECT_EQ("SERVER_PASSWORD=\n", env());
  EXPECT_EQ(R"({"is_initialized":false,"needs_password_setup":true})",
            client().get("/api/setup-status").body);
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
  EXPECT_EQ("Internal Server Error", reply.body);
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
      {"wrong", "ab", "Новый пароль должен быть не менее 3 символов"},
      {"old", "", "Новый пароль должен быть не менее 3 символов"},
      {"wrong", "abc", "Текущий пароль введён неверно"},
      {"old ", "abc", "Текущий пароль введён неверно"},
      {"old", "a b", ""},
      {"old", "new\tpass", ""},
      {"old", "new\xc2\xa0", "Пароль не может оканчиваться пробельным символом"},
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

TEST_F(AccessTest, ChangeSetsVerifiesAndStores) {
  ToolScenario tool(base_dir());
  // The marker decides a set run, whatever its exit code.
  tool.on("ServerPasswordSet").password("old").answer(1, std::string(kMarker));
  tool.on("ServerInfoGet").password("новый").succeed();
  store_password("old");
  HttpClient http = signed_in_client();
  const HttpReply reply = http.post("/api/system/change-password",
                                    {{"current_password", "old"}, {"new_password", "новый"}});
  EXPECT_EQ(200, reply.status);
  EXPECT_EQ(R"({"success":true,"message":"Пароль сервера и веб-интерфейса успешно изменён"})",
            reply.body);
  EXPECT_EQ((std::vector<std::string>{"ServerPasswordSet новый\n", "ServerInfoGet\n"}),
            tool.scripts());
  EXPECT_EQ((std::vector<std::string>{"old", "новый"}), passwords(tool));
  EXPECT_EQ("SERVER_PASSWORD=новый\n", env());
  // The caller's session outlives the change.
  EXPECT_EQ(422, http.request("POST", "/api/system/change-password", "{}").status);
}

TEST_F(AccessTest, ChangeRetriesWithEmptyPasswordAndLetsVerificationDecide) {
  const struct {
    const char* name;
    std::optional<std::string> stored;
    std::string current;
    std::function<void(ToolScenario&)> arrange;
    std::vector<std::string> passwords;
  } cases[] = {
      {"second set run succeeds",
       "old",
       "old",
       [](ToolScenario& tool) {
         tool.on("ServerPasswordSet").password("").succeed();
         tool.on("ServerInfoGet").password("newpw").succeed();
       },
       {"old", "", "newpw"}},
      {"nothing stored, any current password",
       std::nullopt,
       "whatever",
       [](ToolScenario& tool) {
         tool.on("ServerPasswordSet").answer(0, "no marker");
         tool.on("ServerInfoGet").password("newpw").succeed();
       },
       {"whatever", "", "newpw"}},
      {"both set runs fail but the server has it",
       "old",
       "old",
       [](ToolScenario& tool) {
         tool.on("ServerPasswordSet").answer(1, "Error", "Access denied");
         tool.on("ServerInfoGet").password("newpw").answer(1, "Server Name |VPN\n");
       },
       {"old", "", "newpw"}},
      {"marker outweighs an error",
       "old",
       "old",
       [](ToolScenario& tool) {
         tool.on("ServerPasswordSet").answer(1);
         tool.on("ServerInfoGet")
             .answer(1, "Server Name |VPN\nError occurred.\n" + std::string(kMarker) + "\n");
       },
       {"old", "", "newpw"}},
  };
  for (const auto& c : cases) {
    ToolScenario tool(base_dir());
    fs::remove(ENV_FILE);
    if (c.stored) store_password(*c.stored);
    c.arrange(tool);
    const HttpReply reply = change(c.current, "newpw");
    EXPECT_EQ(200, reply.status) << c.name << ": " << reply.body;
    EXPECT_EQ(c.passwords, passwords(tool)) << c.name;
    EXPECT_EQ("SERVER_PASSWORD=newpw\n", env()) << c.name;
  }
}

TEST_F(AccessTest, ChangeNotVerifiedNamesTheLastSetRun) {
  const std::string long_output = std::string(300, 'a') + std::string(200, 'b');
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
       std::string(200, 'b')},
      {"empty output whatever the error text",
       [](ToolScenario& tool) { tool.on("ServerPasswordSet").answer(1, "", "Timeout"); },
       "Ошибка авторизации"},
      {"tool cannot start", [](ToolScenario& tool) { tool.make_unstartable(); },
       "Ошибка авторизации"},
      {"verification shows an error",
       [](ToolScenario& tool) {
         tool.on("ServerPasswordSet").answer(1, "set failed");
         tool.on("ServerInfoGet").answer(0, "Server Name |VPN\nError\n");
       },
       "set failed"},
  };
  for (const auto& c : cases) {
    ToolScenario tool(base_dir());
    store_password("old");
    c.arrange(tool);
    const HttpReply reply = change("old", "newpw");
    EXPECT_EQ(500, reply.status) << c.name;
    EXPECT_EQ("Сервер SoftEther не принял новый пароль: " + c.reason, reply.detail()) << c.name;
    EXPECT_EQ("SERVER_PASSWORD=old\n", env()) << c.name;
  }
}

TEST_F(AccessTest, ChangeWhoseSaveFailsIsInternalError) {
  ToolScenario tool(base_dir());
  tool.on_any().succeed();
  fs::create_directory(ENV_FILE);
  const HttpReply reply = change("any", "newpw");
  EXPECT_EQ(500, reply.status);
  EXPECT_EQ("Internal Server Error", reply.body);
  EXPECT_EQ(2u, tool.runs().size());  // the first set run completed: no second one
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
      race([&](int i) { return setup("password" + std::to_string(i)); });
  EXPECT_EQ(1, std::count(statuses.begin(), statuses.end(), 200));
  EXPECT_EQ(kRacers - 1, std::count(statuses.begin(), statuses.end(), 403));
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
  EXPECT_EQ(kRacers - 1, std::count(statuses.begin(), statuses.end(), 401));
  ASSERT_EQ(1u, tool.runs().size());
  EXPECT_EQ("SERVER_PASSWORD=" + tool.runs()[0].password() + "\n", env());
}

// Sign-ins compare with the stored password while changes store new ones:
// every sign-in gets a clean answer, and every change goes through.
TEST_F(AccessConcurrencyTest, SignInsDuringChanges) {
  ToolScenario tool(base_dir());
  tool.on_any().succeed();
  store_password("pass0");
  std::atomic<bool> done = false;
  std::atomic<int> unexpected = 0;
  std::vector<std::thread> signers;
  for (int i = 0; i < kRacers; ++i) {
    signers.emplace_back([&, i] {
      while (!done) {
        const int status = login("pass" + std::to_string(i % 3)).status;
        if (status != 200 && status != 401) ++unexpected;
      }
    });
  }
  for (int round = 0; round < 6; ++round) {
    const HttpReply reply =
        change("pass" + std::to_string(round % 3), "pass" + std::to_string((round + 1) % 3));
    EXPECT_EQ(200, reply.status) << reply.body;
  }
  done = true;
  for (auto& signer : signers) signer.join();
  EXPECT_EQ(0, unexpected);
  EXPECT_EQ("SERVER_PASSWORD=pass0\n", env());
}

}  // namespace
