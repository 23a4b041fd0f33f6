// The server status over HTTP with the stand-in tool.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/http_test_server.h"
#include "support/tool_scenario.h"

namespace {

// "ServerStatusGet" as the tool prints it after its banner (abridged).
constexpr const char* kStatus = R"(VPN Server>ServerStatusGet
ServerStatusGet command - Get Current Server Status
Item                                          |Value
----------------------------------------------+-------------------------
Server Type                                   |Standalone Server
Number of Active Sockets                      |18
Number of Virtual Hubs                        |2
Number of Sessions                            |1,000
Number of MAC Address Tables                  |0
Number of Users                               |7
Number of Groups                              |0
Outgoing Unicast Packets                      |0 packets
The command completed successfully.

VPN Server>
)";

constexpr const char* kInfo = R"(VPN Server>ServerInfoGet
ServerInfoGet command - Get server information
Item                            |Value
--------------------------------+---------------------------------
Product Name                    |SoftEther VPN Server (64 bit)
Host Name                       |vm
Server Name                     |vpn-1.example
Server Name                     |second
The command completed successfully.

VPN Server>
)";

constexpr const char* kRunningStats =
    R"("stats":{"virtual_hubs":2,"sessions":0,"users":7,"active_sockets":18}})";
constexpr const char* kNotRunning = R"({"success":false,"server_name":"localhost","running":false,)"
                                    R"("stats":{"virtual_hubs":0,"sessions":0,"users":0}})";

class ServerStatusHttpTest : public HttpServerTest {
 protected:
  HttpClient http_ = signed_in_client();
};

TEST_F(ServerStatusHttpTest, ReadsCountersAndName) {
  store_password("secret");
  ToolScenario tool(base_dir());
  tool.on("ServerStatusGet").answer(0, kStatus);
  tool.on("ServerInfoGet").answer(0, kInfo);
  HttpReply reply = http_.get("/api/softether/status-info");
  EXPECT_EQ(200, reply.status);
  EXPECT_EQ(std::string(R"({"success":true,"server_name":"vpn-1.example","running":true,)") +
                kRunningStats,
            reply.body);
  EXPECT_EQ((std::vector<std::string>{"ServerStatusGet\n", "ServerInfoGet\n"}), tool.scripts());
  EXPECT_EQ("secret", tool.runs()[1].password());
}

// The name stays "localhost" when the second run fails or prints none.
TEST_F(ServerStatusHttpTest, NameFallsBackToLocalhost) {
  struct Case {
    int code;
    const char* out;
  } cases[] = {{1, kInfo}, {0, "Host Name|vm\nThe command completed successfully.\n"}, {0, ""}};
  for (const Case& c : cases) {
    ToolScenario tool(base_dir());
    tool.on("ServerStatusGet").answer(0, kStatus);
    tool.on("ServerInfoGet").answer(c.code, c.out);
    EXPECT_EQ(
        std::string(R"({"success":true,"server_name":"localhost","running":true,)") + kRunningStats,
        http_.get("/api/softether/status-info").body)
        << c.out;
  }
}

// A failed status run is answered 200 with three counters, and the name is
// not asked for.
TEST_F(ServerStatusHttpTest, ServerThatDoesNotAnswerIsNotRunning) {
  ToolScenario tool(base_dir());
  tool.on("ServerStatusGet").answer(1, kStatus);
  tool.on("ServerInfoGet").answer(0, kInfo);
  HttpReply reply = http_.get("/api/softether/status-info");
  EXPECT_EQ(200, reply.status);
  EXPECT_EQ(kNotRunning, reply.body);
  EXPECT_EQ(std::vector<std::string>{"ServerStatusGet\n"}, tool.scripts());

  tool.make_unstartable();
  reply = http_.get("/api/softether/status-info");
  EXPECT_EQ(503, reply.status);
  EXPECT_EQ("Утилита vpncmd не найдена", reply.detail());
}

}  // namespace
