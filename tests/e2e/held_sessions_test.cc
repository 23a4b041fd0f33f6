// The held tool sessions against the sandbox's real VPN server: password
// changes through the panel and by hand, the factory reset, tool processes
// killed between and during requests, and the service's own stop ending every
// held session. With VPNCMD_SESSIONS=0 (e2e_one_off_runs) no session is held
// and the same requests must give the same answers.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "access/credential_file.h"
#include "bridge/places.h"
#include "bridge/session_pool.h"
#include "core/settings.h"
#include "e2e/real_server.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"
#include "support/tool_scenario.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// True when process `pid` was started with "/PASSWORD:{password}".
bool signed_in_with(pid_t pid, const std::string& password) {
  const std::string cmdline = read_all("/proc/" + std::to_string(pid) + "/cmdline");
  return cmdline.find(std::string("/PASSWORD:") + password + '\0') != std::string::npos;
}

// True once every thread of process `pid` has ended (a SIGKILLed leader is a
// zombie while its other threads still wind down, its descriptors open),
// waiting up to five seconds.
bool fully_ended(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    const std::string status = read_all("/proc/" + std::to_string(pid) + "/status");
    if (status.empty() || (status.find("State:\tZ") != std::string::npos &&
                           status.find("Threads:\t1\n") != std::string::npos))
      return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

bool lists_default(const HttpReply& reply) {
  if (reply.status != 200) return false;
  const Json answer = reply.json();
  for (const Json& hub : answer["hubs"])
    if (hub["name"] == "DEFAULT") return true;
  return false;
}

class RealHeldSessionsTest : public HttpServerTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(sign_in_to_real_server(client_)); }
  void TearDown() override {
    if (HasFailure()) restart_fresh_vpn_server();
  }

  static bool held() { return VPNCMD_SESSIONS > 0; }

  HttpClient client_ = client();
};

TEST_F(RealHeldSessionsTest, AfterAPasswordChangeRequestsUseSessionsOfTheNewPassword) {
  ASSERT_TRUE(lists_default(client_.get("/api/softether/hubs")));
  const std::vector<pid_t> before = TOOL_SESSIONS.idle_pids();
  const std::string new_password = "held-e2e-" + std::to_string(getpid());
  ASSERT_EQ(200, client_
                     .post("/api/system/change-password", {{"current_password", kManageE2ePassword},
                                                           {"new_password", new_password}})
                     .status);
  EXPECT_TRUE(lists_default(client_.get("/api/softether/hubs")));
  for (pid_t pid : before) EXPECT_TRUE(process_gone(pid));
  if (held()) {
    ASSERT_FALSE(TOOL_SESSIONS.idle_pids().empty());
    for (pid_t pid : TOOL_SESSIONS.idle_pids()) EXPECT_TRUE(signed_in_with(pid, new_password));
  }
  ASSERT_EQ(200, client_
                     .post("/api/system/change-password", {{"current_password", new_password},
                                                           {"new_password", kManageE2ePassword}})
                     .status);
  EXPECT_TRUE(lists_default(client_.get("/api/softether/hubs")));
}

// A hand edit of .env closes nothing by itself: the next request must see it.
TEST_F(RealHeldSessionsTest, AfterAHandEditOfTheCredentialFileNoOldSessionServes) {
  ASSERT_TRUE(lists_default(client_.get("/api/softether/hubs")));
  const std::vector<pid_t> before = TOOL_SESSIONS.idle_pids();
  const std::string other = "by-hand-" + std::to_string(getpid());
  ProcessResult set = run_real_tool(kManageE2ePassword, "ServerPasswordSet " + other + "\n");
  ASSERT_EQ(0, set.exit_code) << set.error;
  save_server_password(other);

  EXPECT_TRUE(lists_default(client_.get("/api/softether/hubs")));
  for (pid_t pid : before) EXPECT_TRUE(process_gone(pid));
  for (pid_t pid : TOOL_SESSIONS.idle_pids()) EXPECT_TRUE(signed_in_with(pid, other));

  set = run_real_tool(other, "ServerPasswordSet " + std::string(kManageE2ePassword) + "\n");
  ASSERT_EQ(0, set.exit_code) << set.error;
  save_server_password(kManageE2ePassword);
  EXPECT_TRUE(lists_default(client_.get("/api/softether/hubs")));
}

TEST_F(RealHeldSessionsTest, FactoryResetThenFirstSetupThenRequestsWork) {
  ASSERT_TRUE(lists_default(client_.get("/api/softether/hubs")));
  HttpReply reset = client_.post("/api/server/reset-settings");
  ASSERT_EQ(200, reset.status) << reset.body;
  EXPECT_EQ(0u, TOOL_SESSIONS.held());

  HttpReply setup =
      client().post("/api/setup-initial-password", Json{{"password", kManageE2ePassword}});
  ASSERT_EQ(200, setup.status) << setup.body;
  HttpClient again = client();
  again.set_bearer(setup.json()["session"].get<std::string>());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(lists_default(again.get("/api/softether/hubs")));
}

TEST_F(RealHeldSessionsTest, AToolKilledBetweenRequestsIsReplaced) {
  ASSERT_TRUE(lists_default(client_.get("/api/softether/hubs")));
  const std::vector<pid_t> pids = TOOL_SESSIONS.idle_pids();
  if (held()) {
    ASSERT_FALSE(pids.empty());
  }
  for (pid_t pid : pids) ::kill(pid, SIGKILL);
  for (pid_t pid : pids) ASSERT_TRUE(fully_ended(pid));
  const HttpReply after = client_.get("/api/softether/hubs");
  EXPECT_TRUE(lists_default(after)) << after.status << " " << after.body;
}

// The hub's settings are read with three commands on one session: long
// enough to kill the session while it is lent out. The request that loses it
// fails as a run that broke does; the next works.
TEST_F(RealHeldSessionsTest, AToolKilledDuringARequestFailsThatRequestAndTheNextWorks) {
  if (!held()) GTEST_SKIP() << "no session is held";
  const std::string target = "/api/softether/hubs/DEFAULT/settings";
  const HttpReply good = client_.get(target);
  ASSERT_EQ(200, good.status) << good.body;
  int failures = 0;
  for (int attempt = 0; attempt < 50 && failures == 0; ++attempt) {
    const std::vector<pid_t> idle = TOOL_SESSIONS.idle_pids();
    ASSERT_EQ(1u, idle.size());
    std::atomic<bool> done{false};
    std::thread killer([&] {
      // Lent out once no longer idle.
      while (!done && !TOOL_SESSIONS.idle_pids().empty()) std::this_thread::yield();
      if (!done) ::kill(idle.front(), SIGKILL);
    });
    const HttpReply reply = client_.get(target);
    done = true;
    killer.join();
    if (reply.status == 200) {
      EXPECT_EQ(good.json()["settings"]["max_sessions"], reply.json()["settings"]["max_sessions"]);
    } else {
      ++failures;
      EXPECT_EQ(500, reply.status) << reply.body;
      EXPECT_EQ("VPN-сервер не выполнил команду", reply.detail());
    }
    const HttpReply next = client_.get(target);
    EXPECT_EQ(200, next.status) << next.body;
  }
  EXPECT_GT(failures, 0) << "no kill landed while a request ran";
  EXPECT_TRUE(lists_default(client_.get("/api/softether/hubs")));
}

// Runs the sandbox's systemctl stand-in ("stop" or "start" of the VPN
// server), which waits until the server is gone or answers.
void service(const char* verb) {
  ProcessOptions options;
  options.timeout = 60s;
  options.search_path = true;
  options.capture = false;
  const ProcessResult run = run_process({"systemctl", verb, "softether-vpnserver"}, options);
  ASSERT_TRUE(run.finished) << run.error;
  ASSERT_EQ(0, run.exit_code) << verb;
}

// Requests at once until `count` sessions are held (a few rounds at most).
void hold_sessions(const HttpClient& client, std::size_t count) {
  for (int round = 0; round < 20 && TOOL_SESSIONS.idle_pids().size() < count; ++round) {
    std::vector<std::thread> requests;
    for (std::size_t i = 0; i < count; ++i)
      requests.emplace_back([&] { client.get("/api/softether/hubs/DEFAULT/settings"); });
    for (std::thread& request : requests) request.join();
  }
}

// A held session that met the outage has lost its connection for good (the
// tool answers code 3 to every later command, the server back or not). With
// several held, the requests during the outage leave the others stale: they
// answer as a server that cannot be reached, and once the server is back,
// no stale session answers for it: the very next request works, and so do
// as many at once as sessions were held.
TEST_F(RealHeldSessionsTest, AServerRestartDeniesOnlyTheRequestsDuringTheOutage) {
  ASSERT_TRUE(lists_default(client_.get("/api/softether/hubs")));
  const std::size_t count = held() ? static_cast<std::size_t>(std::min(VPNCMD_SESSIONS, 4)) : 0;
  hold_sessions(client_, count);
  ASSERT_GE(TOOL_SESSIONS.idle_pids().size(), count);
  ASSERT_NO_FATAL_FAILURE(service("stop"));
  for (const char* target : {"/api/softether/hubs", "/api/softether/hubs/DEFAULT/settings"}) {
    const HttpReply down = client_.get(target);
    EXPECT_EQ(502, down.status) << target << " " << down.body;
    EXPECT_EQ("Нет связи с VPN-сервером: проверьте, что служба запущена", down.detail()) << target;
  }
  if (count >= 2) {
    EXPECT_GE(TOOL_SESSIONS.idle_pids().size(), count - 2) << "the other sessions are held still";
  }
  ASSERT_NO_FATAL_FAILURE(service("start"));
  bool back = false;
  for (int i = 0; i < 100 && !back; ++i) back = server_accepts(kManageE2ePassword);
  ASSERT_TRUE(back) << "the VPN server did not come back";
  const HttpReply after = client_.get("/api/softether/hubs");
  EXPECT_TRUE(lists_default(after)) << after.status << " " << after.body;
  // The other stale sessions, met at once.
  std::vector<std::thread> requests;
  std::vector<int> statuses(std::max<std::size_t>(count, 1));
  for (int& status : statuses)
    requests.emplace_back(
        [&] { status = client_.get("/api/softether/hubs/DEFAULT/settings").status; });
  for (std::thread& request : requests) request.join();
  for (int status : statuses) EXPECT_EQ(200, status);
}

// The tool processes that `parent` started and that still run.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_all(entry.path() / "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // "pid (comm) state ppid ..."
    const std::string rest = stat.substr(close + 2);
    if (rest.size() < 3 || rest[0] == 'Z') continue;
    if (std::atoi(rest.c_str() + 2) == parent) children.push_back(std::stoi(name));
  }
  return children;
}

// The service itself, as installed: SIGTERM and SIGINT end it and every tool
// process it holds. Runs in the sandbox's own network, where port 8080 is free.
TEST(RealServiceStopTest, SigtermAndSigintEndEveryHeldSession) {
  read_softether_settings(kVpnServerConfigDirs.front());
  if (!server_accepts(kManageE2ePassword)) {
    if (!server_accepts("")) {
      ASSERT_NO_FATAL_FAILURE(restart_fresh_vpn_server());
    }
    ProcessResult set =
        run_real_tool("", "ServerPasswordSet " + std::string(kManageE2ePassword) + "\n");
    ASSERT_EQ(0, set.exit_code) << set.error;
  }
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    TempDir dir;
    const fs::path base = fs::canonical(dir.path());
    fs::copy_file(TARNWICK_ADMIN_EXE, base / "tarnwick-admin");
    fs::create_directories(base / "public");
    const fs::path previous = BASE_DIR;
    set_base_dir(base);
    save_server_password(kManageE2ePassword);
    set_base_dir(previous);

    const std::string exe = (base / "tarnwick-admin").string();
    const pid_t service = ::fork();
    ASSERT_GE(service, 0);
    if (service == 0) {
      ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    HttpClient http(8080);
    http.set_timeout(5s);
    HttpReply login;
    for (int i = 0; i < 200 && login.status != 200; ++i) {
      std::this_thread::sleep_for(25ms);
      try {
        login = http.post("/api/login", Json{{"password", kManageE2ePassword}});
      } catch (const std::runtime_error&) {
        // Not listening yet.
      }
    }
    ASSERT_EQ(200, login.status) << login.body;
    http.set_bearer(login.json()["session"].get<std::string>());
    // Requests at once, so that more than one session is held.
    std::vector<std::thread> requests;
    std::atomic<int> listed{0};
    for (int i = 0; i < 4; ++i)
      requests.emplace_back([&] { listed += lists_default(http.get("/api/softether/hubs")); });
    for (std::thread& request : requests) request.join();
    EXPECT_EQ(4, listed);
    const std::vector<pid_t> tools = children_of(service);
    if (VPNCMD_SESSIONS > 0) {
      EXPECT_FALSE(tools.empty());
    }

    ASSERT_EQ(0, ::kill(service, signal));
    int status = 0;
    ASSERT_EQ(service, ::waitpid(service, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (pid_t pid : tools) EXPECT_TRUE(process_gone(pid)) << pid;
  }
}

}  // namespace
