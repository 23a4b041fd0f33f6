// The held tool sessions shared between clients over HTTP, with the stand-in
// tool: a client that floods them with heavy reads does not keep another
// client's light read waiting.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "core/settings.h"
#include "support/http_test_server.h"
#include "support/tool_scenario.h"

namespace {

using namespace std::chrono_literals;

class HeldSessionsHttpTest : public HttpServerTest {
 protected:
  ToolScenario tool_{base_dir()};
};

// The user list with states reads every user on one session: a heavy read.
// The tool holds each of the flood's until released, so the other client's
// read can only be served beside them.
TEST_F(HeldSessionsHttpTest, AnotherClientsReadIsServedWhileOneClientFloods) {
  constexpr int kFlood = 8;
  tool_.on("UserList").wait_for_release().succeed();
  tool_.on("HubList").succeed();
  HttpClient flooding = signed_in_client();
  flooding.set_source("127.0.0.2");
  std::vector<std::future<HttpReply>> flood;
  for (int i = 0; i < kFlood; ++i)
    flood.push_back(std::async(std::launch::async, [&flooding] {
      return flooding.get("/api/softether/hubs/H1/user-states");
    }));
  // Held sessions: all but the one left for light reads; one-off runs: all.
  const int held = VPNCMD_SESSIONS > 1 ? VPNCMD_SESSIONS - 1 : kFlood;
  ASSERT_TRUE(tool_.wait_until_held(static_cast<std::size_t>(held), 10s));

  const HttpReply other = signed_in_client().get("/api/softether/hubs");
  EXPECT_EQ(200, other.status) << other.body;
  tool_.release();
  for (std::future<HttpReply>& reply : flood) EXPECT_EQ(200, reply.get().status);
}

}  // namespace
