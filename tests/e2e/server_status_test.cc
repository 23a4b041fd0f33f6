#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "e2e/real_server.h"
#include "support/http_test_server.h"

namespace {

class RealServerStatusTest : public HttpServerTest {};

TEST_F(RealServerStatusTest, CountsOfFreshServer) {
  ASSERT_NO_FATAL_FAILURE(restart_fresh_vpn_server());
  HttpClient client = this->client();
  ASSERT_NO_FATAL_FAILURE(sign_in_to_real_server(client));

  HttpReply reply = client.get("/api/softether/status-info");
  ASSERT_EQ(200, reply.status) << reply.body;
  Json answer = reply.json();
  // The server's sockets vary with its version; the rest is fixed.
  ASSERT_TRUE(answer["stats"]["active_sockets"].is_number_unsigned()) << reply.body;
  EXPECT_GT(answer["stats"]["active_sockets"].get<std::uint64_t>(), 0u);
  answer["stats"]["active_sockets"] = 0;
  EXPECT_EQ(R"({"virtual_hubs":1,"sessions":0,"users":0,"active_sockets":0})",
            answer["stats"].dump());
  EXPECT_EQ(true, answer["running"]);
  // The tool's "ServerInfoGet" prints no "Server Name" line, only the host's
  // name, which the overview shows.
  ASSERT_TRUE(answer["server"]["host_name"].is_string()) << reply.body;
  EXPECT_FALSE(answer["server"]["host_name"].get<std::string>().empty());
  EXPECT_EQ(answer["server"]["host_name"], answer["server_name"]);
  EXPECT_TRUE(answer["server"]["version"].get<std::string>().starts_with("Version ")) << reply.body;
  EXPECT_TRUE(answer["server"]["uptime_seconds"].is_number_unsigned()) << reply.body;
  EXPECT_TRUE(answer["server"]["traffic"]["in_bytes"].is_number_unsigned()) << reply.body;

  ASSERT_EQ(200,
            client.post("/api/softether/hubs", {{"name", "mg-status"}, {"password", "p"}}).status);
  ASSERT_EQ(
      200,
      client.post("/api/softether/hubs/mg-status/users", {{"username", "u1"}, {"password", "pw"}})
          .status);
  Json stats = client.get("/api/softether/status-info").json()["stats"];
  EXPECT_EQ(2, stats["virtual_hubs"]);
  EXPECT_EQ(1, stats["users"]);
  EXPECT_EQ(200, client.del("/api/softether/hubs/mg-status").status);
}

}  // namespace
