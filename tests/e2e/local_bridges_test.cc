#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bridge/process.h"
#include "e2e/real_server.h"
#include "support/http_test_server.h"

namespace {

// Runs `ip` with `args` and gives whether it succeeded.
bool run_ip(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ip"};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.timeout = std::chrono::seconds(10);
  options.search_path = true;
  ProcessResult result = run_process(argv, options);
  EXPECT_TRUE(result.finished && result.exit_code == 0) << result.error << result.err;
  return result.finished && result.exit_code == 0;
}

// A bridge from DEFAULT to one end of a veth pair made for the test. The pair
// lives in the sandbox's own network namespace, which holds nothing else.
class RealLocalBridgesTest : public HttpServerTest {
 protected:
  void SetUp() override {
    ASSERT_STREQ("1", std::getenv("TARNWICK_SANDBOX"))
        << "network devices are made only inside the sandbox";
    ASSERT_NO_FATAL_FAILURE(sign_in_to_real_server(client_));
    ASSERT_TRUE(run_ip({"link", "add", device_, "type", "veth", "peer", "name", peer_}));
    made_pair_ = true;
    ASSERT_TRUE(run_ip({"link", "set", device_, "up"}));
  }

  void TearDown() override {
    client_.del(bridge_path());
    if (made_pair_) run_ip({"link", "delete", device_});
  }

  std::string bridge_path() const { return "/api/softether/bridge/DEFAULT/" + device_; }

  // The list entry of the test's bridge, or null when the list lacks it.
  Json listed_bridge() const {
    HttpReply reply = client_.get("/api/softether/bridge");
    EXPECT_EQ(200, reply.status) << reply.body;
    Json answer = reply.json();
    for (const Json& bridge : answer["bridges"])
      if (bridge["hub"] == "DEFAULT" && bridge["interface"] == device_) return bridge;
    return nullptr;
  }
  bool listed() const { return !listed_bridge().is_null(); }

  HttpClient client_ = client();
  // Linux device names have at most 15 characters.
  const std::string tag_ = std::to_string(getpid() % 100000);
  const std::string device_ = "mgbr" + tag_ + "a";
  const std::string peer_ = "mgbr" + tag_ + "b";
  bool made_pair_ = false;
};

TEST_F(RealLocalBridgesTest, BridgeLifecycle) {
  HttpReply reply = client_.get("/api/softether/bridge/devices");
  ASSERT_EQ(200, reply.status) << reply.body;
  std::vector<std::string> devices = reply.json()["devices"];
  EXPECT_NE(devices.end(), std::find(devices.begin(), devices.end(), device_)) << reply.body;
  EXPECT_NE(devices.end(), std::find(devices.begin(), devices.end(), peer_)) << reply.body;

  reply = client_.post("/api/softether/bridge", {{"hub", "DEFAULT"}, {"interface", device_}});
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(Json({{"success", true}, {"message", "Мост создан: DEFAULT -> " + device_}}),
            reply.json());
  // Listed with the status the tool prints for it.
  const Json bridge = listed_bridge();
  ASSERT_TRUE(bridge.is_object());
  EXPECT_TRUE(bridge["status"].is_string()) << bridge.dump();

  // The tool answers success for the same pair again and changes nothing.
  reply = client_.post("/api/softether/bridge", {{"hub", "DEFAULT"}, {"interface", device_}});
  EXPECT_EQ(409, reply.status) << reply.body;
  EXPECT_EQ("Мост между хабом DEFAULT и устройством " + device_ + " уже есть", reply.detail());

  reply = client_.del(bridge_path());
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(Json({{"success", true}, {"message", "Мост удалён"}}), reply.json());
  EXPECT_FALSE(listed());
}

TEST_F(RealLocalBridgesTest, DeletingMissingBridgeFails) {
  HttpReply reply = client_.del("/api/softether/bridge/DEFAULT/mg%20no%20such%20" + tag_);
  EXPECT_EQ(404, reply.status) << reply.body;
  EXPECT_EQ("Мост между хабом DEFAULT и устройством mg no such " + tag_ + " не найден",
            reply.detail());
}

// The tool would make a bridge to a device named '"' that cannot be deleted.
TEST_F(RealLocalBridgesTest, EmptyDeviceIsRefused) {
  HttpReply reply = client_.post("/api/softether/bridge", {{"hub", "DEFAULT"}, {"interface", " "}});
  EXPECT_EQ(400, reply.status) << reply.body;
  EXPECT_EQ("Поле «Сетевое устройство»: значение не может быть пустым", reply.detail());
  const Json answer = client_.get("/api/softether/bridge").json();
  for (const Json& bridge : answer["bridges"])
    EXPECT_NE("\"", bridge["interface"]) << bridge.dump();
}

}  // namespace
