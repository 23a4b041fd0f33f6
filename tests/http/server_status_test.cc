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
    R"("stats":{"virtual_hubs":2,"sessions":1000,"users":7,"active_sockets":18})";
constexpr const char* kNotRunning = R"({"success":false,"server_name":"localhost","running":false,)"
                                    R"("stats":{"virtual_hubs":0,"sessions":0,"users":0},)"
                                    R"("server":null,"panel":{"version":"2.0.0"}})";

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
  const std::string body = reply.body;
  EXPECT_TRUE(body.starts_with(
      std::string(R"({"success":true,"server_name":"vpn-1.example","running":true,)") +
      kRunningStats))
      << body;
  EXPECT_EQ("vm", reply.json()["server"]["host_name"]);
  EXPECT_EQ("2.0.0", reply.json()["panel"]["version"]);
  EXPECT_EQ(commands_of({"ServerStatusGet\n", "ServerInfoGet\n"}), tool.commands());
  for (const ToolRun& run : tool.runs()) EXPECT_EQ("secret", run.password());
}

// Without a "Server Name" line the host name stands; "localhost" only when
// the second run fails or prints neither.
TEST_F(ServerStatusHttpTest, NameFallsBackToHostNameThenLocalhost) {
  struct Case {
    int code;
    const char* out;
    const char* name;
  } cases[] = {
      {1, kInfo, "localhost"},
      {0, "Item|Value\n----+-----\nHost Name|vm\nThe command completed successfully.\n", "vm"},
      {0, "", "localhost"}};
  for (const Case& c : cases) {
    ToolScenario tool(base_dir());
    tool.on("ServerStatusGet").answer(0, kStatus);
    tool.on("ServerInfoGet").answer(c.code, c.out);
    HttpReply reply = http_.get("/api/softether/status-info");
    EXPECT_EQ(c.name, reply.json()["server_name"]) << c.out;
    EXPECT_EQ(2, reply.json()["stats"]["virtual_hubs"]);
    // A failed second run leaves the facts out and says why.
    EXPECT_EQ(c.code != 0, reply.json()["server"].is_null()) << c.out;
    EXPECT_EQ(c.code != 0, reply.json().contains("server_error")) << c.out;
  }
  ToolScenario tool(base_dir());
  tool.on("ServerStatusGet").answer(0, kStatus);
  tool.on("ServerInfoGet")
      .answer(1, "Error occurred. (Error code: 1)\nConnection to the server failed.\n");
  const Json answer = http_.get("/api/softether/status-info").json();
  EXPECT_EQ(502, answer["server_error"]["status"]);
  // ServerInfoGet makes no connection of its own: the code says the tool
  // lost the server between the two runs.
  EXPECT_EQ("Нет связи с VPN-сервером: проверьте, что служба запущена",
            answer["server_error"]["detail"]);
}

// Version, build, system, uptime from the start time and traffic in and out.
TEST_F(ServerStatusHttpTest, GivesTheServersFacts) {
  const std::string status = R"(VPN Server>ServerStatusGet
Item                         |Value
-----------------------------+-------------------------
Outgoing Unicast Total Size  |1,000 bytes
Outgoing Broadcast Total Size|24 bytes
Incoming Unicast Total Size  |336 bytes
Incoming Broadcast Total Size|488 bytes
Server Started at            |2026-12-20 (Sun) 23:18:51
Current Time                 |2026-12-21 00:19:25.308
The command completed successfully.
)";
  const std::string info = R"(VPN Server>ServerInfoGet
Item                            |Value
--------------------------------+---------------------------
Product Name                    |SoftEther VPN Server (64 bit)
Version                         |Version 5.01 Build 9674   (English)
Build                           |Compiled 2022/10/16 09:04:12 by Unknown at Unknown
Host Name                       |vm
Product Name of Operating System|Debian GNU/Linux
Operating System Version        |12 (bookworm)
The command completed successfully.
)";
  ToolScenario tool(base_dir());
  tool.on("ServerStatusGet").answer(0, status);
  tool.on("ServerInfoGet").answer(0, info);
  const Json server = http_.get("/api/softether/status-info").json()["server"];
  EXPECT_EQ("Version 5.01 Build 9674   (English)", server["version"]);
  EXPECT_EQ("Debian GNU/Linux 12 (bookworm)", server["os"]);
  EXPECT_EQ(3634, server["uptime_seconds"]);
  EXPECT_EQ(Json({{"in_bytes", 824}, {"out_bytes", 1024}}), server["traffic"]);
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
  EXPECT_EQ(commands_of(std::vector<std::string>{"ServerStatusGet\n"}), tool.commands());

  tool.make_unstartable();
  reply = http_.get("/api/softether/status-info");
  EXPECT_EQ(503, reply.status);
  EXPECT_EQ("Утилита vpncmd не найдена", reply.detail());
}

}  // namespace
