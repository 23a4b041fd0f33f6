// The management address switch against the sandbox's real VPN server: with
// it on, the server refuses the tool coming from another loopback address
// and still takes it from 127.0.0.1; off again, both get in. A switch that
// would lock the panel itself out is undone.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bridge/process.h"
#include "bridge/session_pool.h"
#include "core/settings.h"
#include "e2e/real_server.h"
#include "support/http_test_server.h"
#include "support/tool_scenario.h"

namespace {

constexpr const char* kRoute = "/api/softether/admin-ip";
// Where the packaged server keeps its configuration; a fresh directory in the
// sandbox.
constexpr const char* kConfigDir = "/var/lib/softether";

ProcessResult run(const std::vector<std::string>& argv, const std::string& input = "") {
  ProcessOptions options;
  options.input = input;
  options.timeout = std::chrono::seconds(10);
  options.search_path = true;
  return run_process(argv, options);
}

// The route that makes connections to 127.0.0.2 leave from 127.0.0.2 (by
// default the kernel gives every loopback connection the source 127.0.0.1).
const std::vector<std::string> kSourceRoute = {"local", "127.0.0.2/32", "dev", "lo",
                                               "table", "local",        "src", "127.0.0.2"};

class RealAdminIpTest : public HttpServerTest {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, std::getenv("TARNWICK_SANDBOX_BIN"))
        << "not inside the sandbox (tests/sandbox/run-in-sandbox.sh)";
    SOFTETHER_CONFIG_DIR = kConfigDir;
    std::filesystem::remove(SOFTETHER_CONFIG_DIR / "adminip.txt");
    std::vector<std::string> add = {"ip", "route", "replace"};
    add.insert(add.end(), kSourceRoute.begin(), kSourceRoute.end());
    const ProcessResult added = run(add);
    ASSERT_TRUE(added.finished && added.exit_code == 0) << added.err;
    ASSERT_NO_FATAL_FAILURE(sign_in_to_real_server(client_));
  }

  void TearDown() override {
    SOFTETHER_HOST = host_;
    TOOL_SESSIONS.close_all();
    std::filesystem::remove(SOFTETHER_CONFIG_DIR / "adminip.txt");
    std::vector<std::string> del = {"ip", "route", "del"};
    del.insert(del.end(), kSourceRoute.begin(), kSourceRoute.end());
    run(del);
  }

  // True when the server takes the tool's management connection to `address`.
  static bool admits(const std::string& address) {
    const char* tool = std::getenv("TARNWICK_VPNCMD");
    const ProcessResult result =
        run({tool ? tool : "vpncmd", address + ":5555", "/SERVER",
             std::string("/PASSWORD:") + kManageE2ePassword, "/CMD", "ServerInfoGet"});
    return result.finished && result.out.find("Product Name") != std::string::npos;
  }

  HttpClient client_ = client();
  const std::string host_ = SOFTETHER_HOST;
};

TEST_F(RealAdminIpTest, LocalOnlyRefusesOtherAddresses) {
  ASSERT_TRUE(admits("127.0.0.2"));
  EXPECT_EQ(false, client_.get(kRoute).json()["local_only"]);

  // Sessions held from before the switch end with it.
  ASSERT_EQ(200, client_.get("/api/softether/hubs").status);
  const std::vector<pid_t> before = TOOL_SESSIONS.idle_pids();
  HttpReply reply = client_.put(kRoute, {{"local_only", true}});
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(true, reply.json()["local_only"]);
  for (pid_t pid : before) EXPECT_TRUE(process_gone(pid)) << "a session from before still runs";
  EXPECT_FALSE(admits("127.0.0.2"));
  EXPECT_TRUE(admits("127.0.0.1"));
  EXPECT_TRUE(admits("[::1]"));
  // The panel itself still manages the server.
  reply = client_.get("/api/softether/hubs");
  EXPECT_EQ(200, reply.status);
  EXPECT_FALSE(reply.json()["hubs"].empty()) << reply.body;

  reply = client_.put(kRoute, {{"local_only", false}});
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_FALSE(std::filesystem::exists(SOFTETHER_CONFIG_DIR / "adminip.txt"));
  EXPECT_TRUE(admits("127.0.0.2"));
}

// The panel reaching the server at 127.0.0.2 would be refused with the
// limit. The server reads the list only when a connection opens, so a session
// held from before the switch still gets in: the check must not take one.
TEST_F(RealAdminIpTest, ASwitchThatWouldLockThePanelOutIsUndone) {
  SOFTETHER_HOST = "127.0.0.2";
  TOOL_SESSIONS.close_all();
  ASSERT_EQ(200, client_.get("/api/softether/hubs").status);
  if (VPNCMD_SESSIONS > 0) {
    ASSERT_FALSE(TOOL_SESSIONS.idle_pids().empty());
  }

  const HttpReply reply = client_.put(kRoute, {{"local_only", true}});
  EXPECT_EQ(500, reply.status) << reply.body;
  EXPECT_EQ(
      "С ограничением панель не смогла подключиться к управлению VPN-сервером; ограничение снято",
      reply.detail());
  EXPECT_FALSE(std::filesystem::exists(SOFTETHER_CONFIG_DIR / "adminip.txt"));
  EXPECT_TRUE(admits("127.0.0.2"));
  const HttpReply after = client_.get("/api/softether/hubs");
  EXPECT_EQ(200, after.status) << after.body;
}

}  // namespace
