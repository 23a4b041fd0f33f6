// The factory reset over a real socket, with a stand-in systemctl first on
// PATH and the configuration places moved into temporary directories.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "access/factory_reset.h"
#include "access/panel_sessions.h"
#include "access/password_flows.h"
#include "access/setup_code.h"
#include "core/settings.h"
#include "support/http_client.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"
#include "support/tool_scenario.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kStopped = "Служба SoftEther остановлена";
const std::string kStarted = "Служба SoftEther перезапущена с чистой конфигурацией";
const std::string kEnvDeleted = "Файл .env очищен";

class ResetTest : public HttpServerTest {
 protected:
  void SetUp() override {
    saved_path_ = getenv("PATH");
    saved_places_ = RESET_PLACES;
    // Never the machine's own service or files.
    RESET_PLACES.config_files = {"vpn_server.config", "vpn_server.config.bak",
                                 elsewhere_.path() / "vpnserver" / "vpn_server.config",
                                 elsewhere_.path() / "softether" / "vpn_server.config"};
    fs::create_directories(bin_dir());
    set_path(bin_dir().string() + ":" + saved_path_);
    install_systemctl("exit 5\n");
    // The snapshot taken first asks the tool; unless a test says otherwise it
    // fails, so the reset goes on without one.
    tool_ = std::make_unique<ToolScenario>(base_dir());
  }

  void TearDown() override {
    set_path(saved_path_);
    RESET_PLACES = saved_places_;
  }

  fs::path bin_dir() const { return elsewhere_.path() / "bin"; }
  fs::path log_file() const { return elsewhere_.path() / "systemctl.log"; }

  // The configuration places as the reset names them.
  std::vector<fs::path> places() const {
    std::vector<fs::path> result;
    for (const fs::path& place : RESET_PLACES.config_files) result.push_back(base_dir() / place);
    return result;
  }

  static void set_path(const std::string& value) { setenv("PATH", value.c_str(), 1); }

  // A systemctl that notes its arguments, one bracketed each, then runs `rest`.
  void install_systemctl(const std::string& rest) const {
    const fs::path script = bin_dir() / "systemctl";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> '"
                          << log_file().string() << "'\n"
                          << "echo >> '" << log_file().string() << "'\n"
                          << "echo noise; echo noise >&2\n"
                          << rest;
    fs::permissions(script, fs::perms::owner_all);
  }

  std::string systemctl_log() const {
    std::ifstream file(log_file());
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  static void create_file(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "content";
  }

  HttpReply reset() const { return signed_in_client().post("/api/server/reset-settings"); }

  static Json answer(const std::vector<std::string>& steps,
                     const std::vector<std::string>& errors) {
    Json expected;
    expected["success"] = true;
    expected["message"] = "Сервер полностью сброшен к заводским настройкам";
    expected["steps"] = steps;
    expected["errors"] = errors;
    expected["snapshot"] = nullptr;
    return expected;
  }

  TempDir elsewhere_;
  std::unique_ptr<ToolScenario> tool_;
  std::string saved_path_;
  ResetPlaces saved_places_;
};

TEST_F(ResetTest, WithNothingToDeleteRunsBothServiceCommands) {
  const HttpReply reply = reset();
  EXPECT_EQ(200, reply.status);
  EXPECT_EQ(dump_json(answer({kStopped, kStarted}, {})), reply.body);
  // The exit status 5 of an uninstalled service still counts as done.
  EXPECT_EQ("[stop][softether-vpnserver]\n[start][softether-vpnserver]\n", systemctl_log());
}

TEST_F(ResetTest, DeletesEveryPlaceAndTheCredentialFileAndEndsSessions) {
  for (const fs::path& place : places()) create_file(place);
  store_password("secret");
  const std::string other_token = create_session();
  const std::string caller_token = create_session();
  HttpClient caller = client();
  caller.set_bearer(caller_token);

  const auto start = std::chrono::steady_clock::now();
  const HttpReply reply = caller.post("/api/server/reset-settings");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
  std::vector<std::string> steps = {kStopped};
  for (const fs::path& place : places()) steps.push_back("Удален файл: " + place.string());
  steps.push_back(kEnvDeleted);
  steps.push_back(kStarted);
  EXPECT_EQ(answer(steps, {}), reply.json());
  for (const fs::path& place : places()) EXPECT_FALSE(fs::exists(place)) << place;
  EXPECT_FALSE(fs::exists(ENV_FILE));

  for (const std::string& token : {caller_token, other_token}) {
    HttpClient old = client();
    old.set_bearer(token);
    const HttpReply refused = old.post("/api/server/reset-settings");
    EXPECT_EQ(401, refused.status);
    EXPECT_EQ("Invalid credentials", refused.detail());
  }

  // Nothing is stored: the setup status asks the server again.
  ToolScenario tool(base_dir());
  tool.on("ServerInfoGet").password("").answer(0);
  EXPECT_EQ(R"({"is_initialized":false,"needs_password_setup":true,"setup_code_required":false})",
            client().get("/api/setup-status").body);
}

// The reset opens the window of the first setup again, so the code used up by
// the earlier one (or seen by whoever read the log) must not open it.
TEST_F(ResetTest, IssuesANewSetupCode) {
  const std::string before = issue_setup_code();
  retire_setup_code();
  ASSERT_EQ(200, reset().status);
  const std::string after = current_setup_code();
  EXPECT_EQ(14u, after.size()) << after;
  EXPECT_NE(before, after);
  EXPECT_TRUE(setup_code_matches(after));
}

TEST_F(ResetTest, ReportsWhatCannotBeDeletedAndGoesOn) {
  const std::vector<fs::path> at = places();
  fs::create_directories(at[0]);
  create_file(at[1]);
  fs::create_directories(at[3] / "inside");
  fs::create_directories(ENV_FILE);

  const HttpReply reply = reset();
  EXPECT_EQ(200, reply.status);
  EXPECT_EQ(answer({kStopped, "Удален файл: " + at[1].string(), kStarted},
                   {"Ошибка удаления " + at[0].string() + ": Is a directory",
                    "Ошибка удаления " + at[3].string() + ": Is a directory",
                    "Ошибка удаления .env: Is a directory"}),
            reply.json());
  EXPECT_TRUE(fs::is_directory(at[0]));
  EXPECT_TRUE(fs::is_directory(at[3] / "inside"));
}

TEST_F(ResetTest, WithoutSystemctlReportsBothServiceCommands) {
  fs::remove(bin_dir() / "systemctl");
  set_path(bin_dir().string());
  store_password("secret");
  const HttpReply reply = reset();
  EXPECT_EQ(200, reply.status);
  EXPECT_EQ(answer({kEnvDeleted}, {"Остановка службы: No such file or directory",
                                   "Запуск службы: No such file or directory"}),
            reply.json());
  EXPECT_FALSE(fs::exists(ENV_FILE));
}

TEST_F(ResetTest, StopCommandThatHangsIsEndedAfterEightSeconds) {
  install_systemctl("if [ \"$1\" = stop ]; then sleep 60 & echo $! > '" +
                    (elsewhere_.path() / "sleeper.pid").string() + "'; wait; fi\n");
  const auto start = std::chrono::steady_clock::now();
  const HttpReply reply = reset();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(answer({kStarted}, {"Остановка службы: Timeout"}), reply.json());
  EXPECT_GE(elapsed, 10s);
  EXPECT_LT(elapsed, 14s);
  // The command's whole process group was killed, its own children included.
  pid_t sleeper = 0;
  std::ifstream(elsewhere_.path() / "sleeper.pid") >> sleeper;
  ASSERT_NE(0, sleeper);
  EXPECT_TRUE(process_gone(sleeper));
}

TEST_F(ResetTest, WithoutSessionDoesNothing) {
  for (const fs::path& place : places()) create_file(place);
  store_password("secret");
  const HttpReply reply = client().post("/api/server/reset-settings");
  EXPECT_EQ(401, reply.status);
  EXPECT_EQ("No credentials", reply.detail());
  EXPECT_EQ("", systemctl_log());
  for (const fs::path& place : places()) EXPECT_TRUE(fs::exists(place)) << place;
  EXPECT_TRUE(fs::exists(ENV_FILE));
}

using ResetConcurrencyTest = ResetTest;

// Requests checked while the reset empties the table are either admitted or
// answered "Invalid credentials", and none is admitted once it has answered.
TEST_F(ResetConcurrencyTest, SessionChecksDuringReset) {
  std::vector<std::string> tokens;
  for (int i = 0; i < 4; ++i) tokens.push_back(create_session());
  std::atomic<bool> done = false;
  std::atomic<int> unexpected = 0;
  std::vector<std::thread> checkers;
  for (const std::string& token : tokens) {
    checkers.emplace_back([&, token] {
      HttpClient http = client();
      http.set_bearer(token);
      while (!done) {
        const HttpReply reply = http.request("POST", "/api/system/change-password", "{}");
        if (reply.status != 422 && reply.detail() != "Invalid credentials") ++unexpected;
      }
    });
  }
  EXPECT_EQ(200, reset().status);
  for (const std::string& token : tokens) EXPECT_FALSE(PANEL_SESSIONS.is_valid(token));
  done = true;
  for (auto& checker : checkers) checker.join();
  EXPECT_EQ(0, unexpected);
}

// Requests queued behind a reset (a password change with a wrong current
// password, another reset, a restore) were signed in before it; it ends every
// session, so none of them may reach the fresh server once it is done. The
// stand-in systemctl holds the reset at its stop until the queue is seen.
TEST_F(ResetConcurrencyTest, RequestsQueuedBehindAResetAreRefused) {
  const fs::path stopping = elsewhere_.path() / "stopping";
  const fs::path release = elsewhere_.path() / "release";
  install_systemctl("if [ \"$1\" = stop ]; then touch '" + stopping.string() + "'; while [ ! -e '" +
                    release.string() + "' ]; do sleep 0.01; done; fi\n");
  tool_->on("ConfigGet").writes("snapshot.config", "declare root\n{\n}\n").succeed();
  tool_->on_any().succeed();
  store_password("secret");
  const std::string token = create_session();
  HttpClient caller = client();
  caller.set_bearer(token);
  const HttpReply kept = caller.post("/api/softether/snapshots", {{"reason", "before"}});
  ASSERT_EQ(200, kept.status) << kept.body;
  const std::string snapshot = kept.json()["snapshot"]["id"];

  HttpReply reset_reply, change_reply, second_reset, restore_reply;
  std::thread resetter([&] { reset_reply = caller.post("/api/server/reset-settings"); });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!fs::exists(stopping) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(stopping));
  // A wrong current password, from a session of the old state.
  std::thread changer([&] {
    change_reply = caller.post("/api/system/change-password",
                               {{"current_password", "wrong"}, {"new_password", "taken-over"}});
  });
  std::thread second([&] { second_reset = caller.post("/api/server/reset-settings"); });
  std::thread restorer([&] {
    restore_reply = caller.post("/api/softether/snapshots/" + snapshot + "/restore",
                                {{"confirm", "ВОССТАНОВИТЬ"}});
  });
  while (PASSWORD_FLOWS.waiting() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  const std::size_t queued = PASSWORD_FLOWS.waiting();
  std::ofstream(release) << "";
  resetter.join();
  changer.join();
  second.join();
  restorer.join();
  ASSERT_EQ(3u, queued);

  EXPECT_EQ(200, reset_reply.status) << reset_reply.body;
  EXPECT_EQ(401, change_reply.status) << change_reply.body;
  EXPECT_EQ("Invalid credentials", change_reply.detail());
  EXPECT_EQ(401, second_reset.status) << second_reset.body;
  EXPECT_EQ(401, restore_reply.status) << restore_reply.body;
  EXPECT_FALSE(fs::exists(ENV_FILE));
  for (const std::string& command : tool_->commands()) {
    EXPECT_FALSE(command.starts_with("ServerPasswordSet")) << command;
    EXPECT_FALSE(command.starts_with("ConfigSet")) << command;
  }
  // The one reset stopped and started the service once.
  EXPECT_EQ("[stop][softether-vpnserver]\n[start][softether-vpnserver]\n", systemctl_log());
}

// The reset keeps a snapshot first: the running configuration when the
// server gives it, else the configuration file it is about to delete.
TEST_F(ResetTest, KeepsASnapshotOfTheConfigurationFirst) {
  const std::string running = "# running\ndeclare root\n{\n}\n";
  tool_->on("ConfigGet").writes("snapshot.config", running).succeed();
  HttpReply reply = reset();
  ASSERT_EQ(200, reply.status) << reply.body;
  Json answer = reply.json();
  ASSERT_TRUE(answer["snapshot"].is_object()) << reply.body;
  EXPECT_EQ("Перед сбросом к заводским настройкам", answer["snapshot"]["reason"]);
  EXPECT_EQ("Сохранён снимок конфигурации " + answer["snapshot"]["id"].get<std::string>(),
            answer["steps"][0]);
  HttpReply kept = signed_in_client().get("/api/softether/snapshots/" +
                                          answer["snapshot"]["id"].get<std::string>());
  EXPECT_EQ(running, kept.json()["content"]);

  tool_ = std::make_unique<ToolScenario>(base_dir());
  const std::string on_disk = "declare root\n{\n\tuint ConfigRevision 7\n}\n";
  fs::create_directories(places()[2].parent_path());
  std::ofstream(places()[2]) << on_disk;
  reply = reset();
  answer = reply.json();
  ASSERT_TRUE(answer["snapshot"].is_object()) << reply.body;
  kept = signed_in_client().get("/api/softether/snapshots/" +
                                answer["snapshot"]["id"].get<std::string>());
  EXPECT_EQ(on_disk, kept.json()["content"]);
  EXPECT_FALSE(fs::exists(places()[2]));
}

}  // namespace
