// The administrator password change and the factory reset against the
// sandbox's real VPN server: the panel in-process with a fresh base directory,
// the real vpncmd found on PATH, and the sandbox's systemctl stand-in first on
// PATH, which stops and starts the sandboxed server for the reset.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "access/credential_file.h"
#include "access/password_flows.h"
#include "bridge/process.h"
#include "core/settings.h"
#include "e2e/real_server.h"
#include "host/startup.h"
#include "support/http_test_server.h"

using namespace std::chrono_literals;

namespace {

const char* const kChangePassword = "/api/system/change-password";

// What the sandbox's systemctl stand-in has been asked so far, a line each.
std::string systemctl_log() {
  const char* log = std::getenv("TARNWICK_SYSTEMCTL_LOG");
  EXPECT_NE(nullptr, log) << "not inside the sandbox (tests/sandbox/run-in-sandbox.sh)";
  if (log == nullptr) return "";
  std::ifstream file(log);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Each test starts signed in, the server and the panel holding
// kManageE2ePassword. A test that passes leaves the server with that password
// or fresh, as the other end-to-end tests expect; one that stopped half-way
// may have left a password they do not know, so the server is then restarted
// fresh.
class RealAccessTest : public HttpServerTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(sign_in_to_real_server(client_)); }

  void TearDown() override {
    if (HasFailure()) restart_fresh_vpn_server();
  }

  // A client holding the session of `reply`, a session answer.
  HttpClient client_of(const HttpReply& reply) const {
    HttpClient signed_in = client();
    signed_in.set_bearer(reply.json()["session"].get<std::string>());
    return signed_in;
  }

  // True when `signed_in`'s session is admitted and the panel's run of the
  // tool, with the password it stores, lists the hub DEFAULT.
  static bool lists_default_hub(const HttpClient& signed_in) {
    HttpReply reply = signed_in.get("/api/softether/hubs");
    EXPECT_EQ(200, reply.status) << reply.body;
    if (reply.status != 200) return false;
    const Json answer = reply.json();
    for (const Json& hub : answer["hubs"])
      if (hub["name"] == "DEFAULT") return true;
    return false;
  }

  HttpClient client_ = client();
};

// The stored password decides before any tool runs, so nothing reaches the
// server.
TEST_F(RealAccessTest, WrongCurrentPasswordChangesNothing) {
  HttpReply reply = client_.post(
      kChangePassword, {{"current_password", "not-the-password"}, {"new_password", "never-set"}});
  EXPECT_EQ(400, reply.status) << reply.body;
  EXPECT_EQ("Текущий пароль введён неверно", reply.detail());

  EXPECT_EQ(std::optional<std::string>(kManageE2ePassword), load_server_password());
  EXPECT_TRUE(server_accepts(kManageE2ePassword));
  EXPECT_EQ(200, client().post("/api/login", {{"password", kManageE2ePassword}}).status);
}

TEST_F(RealAccessTest, ChangedPasswordServesLaterRuns) {
  const std::string new_password = "access-e2e-" + std::to_string(getpid());
  HttpReply reply = client_.post(
      kChangePassword, {{"current_password", kManageE2ePassword}, {"new_password", new_password}});
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(
      Json({{"success", true}, {"message", "Пароль сервера и веб-интерфейса успешно изменён"}}),
      reply.json());

  EXPECT_TRUE(server_accepts(new_password));
  EXPECT_EQ(std::optional<std::string>(new_password), load_server_password());

  // Sign-in now compares with the new password, and the panel's runs use it.
  EXPECT_EQ(401, client().post("/api/login", {{"password", kManageE2ePassword}}).status);
  reply = client().post("/api/login", {{"password", new_password}});
  ASSERT_EQ(200, reply.status) << reply.body;
  const HttpClient renewed = client_of(reply);
  EXPECT_TRUE(lists_default_hub(renewed));
  // The change keeps the session of its caller.
  EXPECT_TRUE(lists_default_hub(client_));

  // Back to the password the other tests know, through the panel again.
  reply = renewed.post(kChangePassword,
                       {{"current_password", new_password}, {"new_password", kManageE2ePassword}});
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_TRUE(server_accepts(kManageE2ePassword));
  EXPECT_EQ(std::optional<std::string>(kManageE2ePassword), load_server_password());
  // Every other session ended with that change.
  EXPECT_EQ(401, client_.get("/api/softether/hubs").status);
}

// The reset leaves the server fresh: no password, DEFAULT its only hub.
TEST_F(RealAccessTest, FactoryResetRestartsServerClean) {
  const std::string hub = "ac-reset-" + std::to_string(getpid());
  ASSERT_EQ(200, client_.post("/api/softether/hubs", {{"name", hub}, {"password", "p"}}).status);
  ProcessResult list = run_real_tool(kManageE2ePassword, "HubList\n");
  ASSERT_EQ(0, list.exit_code) << list.error << list.out;
  ASSERT_NE(std::string::npos, list.out.find(hub)) << list.out;
  const std::string log_before = systemctl_log();

  HttpReply reply = client_.post("/api/server/reset-settings");
  ASSERT_EQ(200, reply.status) << reply.body;
  // A snapshot of the configuration is kept first, and said so.
  Json answer = reply.json();
  ASSERT_TRUE(answer["snapshot"].is_object()) << reply.body;
  EXPECT_EQ("Сохранён снимок конфигурации " + answer["snapshot"]["id"].get<std::string>(),
            answer["steps"][0]);
  answer["steps"].erase(answer["steps"].begin());
  answer.erase("snapshot");
  const Json expected = {
      {"success", true},
      {"message", "Сервер полностью сброшен к заводским настройкам"},
      {"steps",
       {"Служба SoftEther остановлена", "Удален файл: /var/lib/softether/vpn_server.config",
        "Файл .env очищен", "Служба SoftEther перезапущена с чистой конфигурацией"}},
      {"errors", Json::array()},
  };
  EXPECT_EQ(expected, answer);
  EXPECT_EQ(log_before + "stop softether-vpnserver\nstart softether-vpnserver\n", systemctl_log());

  reply = client_.get("/api/softether/hubs");
  EXPECT_EQ(401, reply.status) << reply.body;
  EXPECT_EQ("Invalid credentials", reply.detail());
  EXPECT_FALSE(std::filesystem::exists(base_dir() / ".env"));

  // The empty password is accepted again, and the hub is gone.
  list = run_real_tool("", "HubList\n");
  ASSERT_TRUE(list.finished) << list.error << list.out;
  EXPECT_EQ(0, list.exit_code) << list.out;
  EXPECT_NE(std::string::npos, list.out.find("DEFAULT")) << list.out;
  EXPECT_EQ(std::string::npos, list.out.find(hub)) << list.out;

  reply = client().get("/api/setup-status");
  EXPECT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(Json({{"is_initialized", false},
                  {"needs_password_setup", true},
                  {"setup_code_required", false}}),
            reply.json());
}

// A change that a signed-in request made while the reset ran would land on
// the fresh server, which takes any password then: it waits for the reset,
// finds its session ended and sets nothing.
TEST_F(RealAccessTest, ChangeQueuedBehindTheResetSetsNothing) {
  const std::string log_before = systemctl_log();
  HttpReply reset_reply, change_reply;
  std::thread resetter([&] { reset_reply = client_.post("/api/server/reset-settings"); });
  // The reset stops the service while it holds the password flows.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (systemctl_log() == log_before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  std::thread changer([&] {
    change_reply = client_.post(kChangePassword,
                                {{"current_password", "wrong"}, {"new_password", "taken-over-1"}});
  });
  while (PASSWORD_FLOWS.waiting() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  const std::size_t queued = PASSWORD_FLOWS.waiting();
  resetter.join();
  changer.join();
  EXPECT_EQ(1u, queued) << "the change did not wait for the reset";
  EXPECT_EQ(200, reset_reply.status) << reset_reply.body;
  EXPECT_EQ(401, change_reply.status) << change_reply.body;
  EXPECT_FALSE(std::filesystem::exists(base_dir() / ".env"));
  EXPECT_TRUE(server_accepts(""));
}

// A start after a crash mid-change keeps the password the real server takes,
// the pending one or the stored one, whichever it is.
TEST_F(RealAccessTest, StartSettlesAnInterruptedChangeByTheServersAnswer) {
  const std::filesystem::path config_dir = SOFTETHER_CONFIG_DIR;
  const std::string other = "not-the-servers-" + std::to_string(getpid());
  const struct {
    std::string stored;
    std::string pending;
  } cases[] = {{other, kManageE2ePassword}, {kManageE2ePassword, other}};
  for (const auto& c : cases) {
    std::ofstream(ENV_FILE, std::ios::binary | std::ios::trunc)
        << "SERVER_PASSWORD=" << c.stored << "\nPENDING_SERVER_PASSWORD=" << c.pending << "\n";
    prepare_base_dir(base_dir());
    SOFTETHER_CONFIG_DIR = config_dir;
    EXPECT_EQ(std::optional<std::string>(kManageE2ePassword), load_server_password()) << c.stored;
    EXPECT_EQ(std::nullopt, load_pending_password()) << c.stored;
  }
  EXPECT_TRUE(server_accepts(kManageE2ePassword));
  EXPECT_TRUE(lists_default_hub(client_));
}

}  // namespace
