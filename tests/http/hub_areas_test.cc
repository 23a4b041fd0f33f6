// Sessions, groups, hub settings and SecureNAT over HTTP with the stand-in
// tool: the scripts sent, the readings answered and the refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/tool_transcript.h"
#include "support/http_requests.h"
#include "support/http_test_server.h"
#include "support/tool_fixture.h"
#include "support/tool_scenario.h"

namespace {

// The two connection times differ by one second, so the expected connected_since of 02:36:10 shows
// that the reading takes the "Connection Started at" row and not the "Established since" row.
// Version and build, and OS name and OS version, are separate rows that the reply joins with a
// space.
constexpr const char* kCascadeSession = R"(SessionGet command - Get Session Information
Item                                      |Value
------------------------------------------+-------------------------------------------------------------
Client IP Address                         |127.0.0.1
Client Host Name                          |localhost
User Name (Authentication)                |cascadeuser
Connection Started at                     |2026-12-21 (Mon) 02:36:10
Current Session has been Established since|2026-12-21 (Mon) 02:36:11
Number of TCP Connections                 |8
Encryption                                |Enabled (Algorithm: TLS_AES_256_GCM_SHA384)
Use of Compression                        |No (No Compression)
Physical Underlay Protocol                |Standard TCP/IP (IPv4)
Session Name                              |SID-CASCADEUSER-2
Outgoing Data Size                        |4,422 bytes
Incoming Data Size                        |8,122 bytes
Client Product Name (Reported)            |SoftEther VPN Server Developer Edition (Cascade Mode)
Client Version (Reported)                 |5.01
Client Build (Reported)                   |Build 9674
Client OS Name (Reported)                 |Debian GNU/Linux
Client OS Version (Reported)              |12 (bookworm)
)";

// The members are not in the Item|Value table: they follow it as indented lines after a sentence,
// so a reader that stops at the end of the table would lose u1 and u2. The empty Description must
// come out as an empty note.
constexpr const char* kGroupGet =
    R"(GroupGet command - Get Group Information and List of Assigned Users
Item       |Value
-----------+---------
Group Name |g1
Full Name  |Group One
Description|

This is a list of user names of users who are assigned to this group.
 u1
 u2

)";

// There is no row for a session limit here, and that absence is what the settings test expects to
// read as 0. The Allow value in the first row becomes enum_allowed true.
constexpr const char* kOptions = R"(OptionsGet command - Get Options Setting of Virtual Hubs
Options Setting List of Virtual Hub "H1"
Item                                         |Value
---------------------------------------------+----------
Enumeration of Virtual Hub for Anonymous User|Allow
Status                                       |Online
Virtual Hub Type                             |Standalone
)";

// Shared by the settings test and the SecureNAT test: both take the on/off state from the
// SecureNAT row. Sizes carry thousands separators and a unit, so "1,488 bytes" has to be read as
// 1488.
constexpr const char* kStatus = R"(StatusGet command - Get Current Status of Virtual Hub
Item                         |Value
-----------------------------+-------------------
Virtual Hub Name             |H1
Status                       |Online
SecureNAT                    |Enabled
Sessions                     |2
Outgoing Unicast Total Size  |336 bytes
Incoming Broadcast Total Size|1,488 bytes
)";

constexpr const char* kHost = R"(SecureNatHostGet command - Get Network Interface Setting
Item       |Value
-----------+-----------------
MAC Address|5E-54-87-D8-D0-21
IP Address |10.77.0.1
Subnet Mask|255.255.255.0
)";

// "None" in the DNS Server Address 2 row is the tool's way of writing an unset value. The reply
// must turn it into an empty string and not pass the word on as an address.
constexpr const char* kDhcp = R"(DhcpGet command - Get Virtual DHCP Server Function Setting
Item                           |Value
-------------------------------+------------------------------------
Use Virtual DHCP Function      |Yes
Start Distribution Address Band|10.77.0.10
End Distribution Address Band  |10.77.0.200
Subnet Mask                    |255.255.255.0
Lease Limit (Seconds)          |7200
Default Gateway Address        |10.77.0.1
DNS Server Address 1           |10.77.0.1
DNS Server Address 2           |None
Domain Name                    |office.lan
Save NAT and DHCP Operation Log|Yes
Static Routing Table to Push   |192.168.50.0/255.255.255.0/10.77.0.1
)";

// The hub is written h1 here while the request asks for H1, so local_bridge is true only if hub
// names are compared without regard to case.
constexpr const char* kBridges = R"(BridgeList command - Get List of Local Bridge Connection
Number|Virtual Hub Name|Network Adapter or Tap Device Name|Status
------+----------------+----------------------------------+------
1     |h1              |eth1                              |Operating
)";

// GoogleTest builds a new fixture object for each test, so answers and recorded runs held in tool_
// do not carry over from one test to the next.
class HubAreasHttpTest : public HttpServerTest {
 protected:
  // The tool prints times without a zone, so the expected "+00:00" in connected_since holds only
  // under a fixed zone. The members below are initialised before this body runs, so the zone is
  // set after signing in but before the test body.
  HubAreasHttpTest() { use_utc(); }
  HttpClient http_ = signed_in_client();
  ToolScenario tool_{base_dir()};
};

TEST_F(HubAreasHttpTest, SessionDetailLabelsACascade) {
  // Each step pairs a command with the output it gets. A third value of false, used in other
  // tests, makes the step a failure.
  answer_steps(tool_, "H1", {{"SessionGet SID-CASCADEUSER-2", kCascadeSession}});
  HttpReply reply = http_.get("/api/softether/hubs/H1/sessions/SID-CASCADEUSER-2");
  ASSERT_EQ(200, reply.status) << reply.body;
  Json session = reply.json()["session"];
  EXPECT_EQ("cascade", session["kind"]);
  EXPECT_EQ("127.0.0.1", session["client_ip"]);
  EXPECT_EQ("5.01 Build 9674", session["client_version"]);
  EXPECT_EQ("Debian GNU/Linux 12 (bookworm)", session["client_os"]);
  EXPECT_EQ("2026-12-21T02:36:10+00:00", session["connected_since"]);
  EXPECT_EQ(8122, session["incoming_bytes"]);
  // Checking what was sent as well as what was answered shows that the hub is selected before the
  // session is asked for, and that one request needs no other command.
  EXPECT_EQ(commands_of({"Hub H1\nSessionGet SID-CASCADEUSER-2\n"}), tool_.commands());
}

TEST_F(HubAreasHttpTest, DisconnectOfAGoneSessionIsNotFound) {
  // The same command gets two outcomes depending on the session name, so one scenario covers both
  // requests. Error code 29 is also what a missing group gives further down; the sentence in the
  // reply therefore has to come from the kind of object the request was about.
  answer_steps(tool_, "H1",
               {{"SessionDisconnect SID-A-1", ""},
                {"SessionDisconnect SID-NOPE-9", "Error occurred. (Error code: 29)\n", false}});
  EXPECT_EQ(200, http_.request("DELETE", "/api/softether/hubs/H1/sessions/SID-A-1").status);
  HttpReply gone = http_.request("DELETE", "/api/softether/hubs/H1/sessions/SID-NOPE-9");
  EXPECT_EQ(404, gone.status);
  EXPECT_EQ("Сеанс SID-NOPE-9 не найден в хабе H1: возможно, он уже завершён", gone.detail());
  EXPECT_EQ(commands_of(
                {"Hub H1\nSessionDisconnect SID-A-1\n", "Hub H1\nSessionDisconnect SID-NOPE-9\n"}),
            tool_.commands());
}

// Reads answer a failed run with the failure table's status and sentence,
// never with an empty reading: a missing hub is 404 naming it, a server the
// tool cannot reach is 502.
TEST_F(HubAreasHttpTest, FailedReadsAnswerTheMappedError) {
  const char* reads[] = {
      "/api/softether/hubs/NOHUB/users/alice",
      "/api/softether/hubs/NOHUB/user-states",
      "/api/softether/hubs/NOHUB/users/alice/quota",
      "/api/softether/hubs/NOHUB/groups",
      "/api/softether/hubs/NOHUB/groups/g1",
      "/api/softether/hubs/NOHUB/settings",
      "/api/softether/hubs/NOHUB/securenat",
      "/api/softether/hubs/NOHUB/sessions/SID-A-1",
      "/api/softether/hubs/NOHUB/users/alice/connection-pack",
  };
  // Each target is tried against two failures. The inner braces end the first scenario before the
  // second is made, because both work in the same base_dir().
  for (const char* target : reads) {
    {
      ToolScenario missing(base_dir());
      // The scenario is given 38 while the reply must carry error_code 8, so a reply that just
      // passed on the 38 would fail here.
      missing.on_any().answer(38, tool_fixture("hub_select_missing"));
      HttpReply reply = http_.get(target);
      EXPECT_EQ(404, reply.status) << target << reply.body;
      EXPECT_EQ("Хаб NOHUB не найден", reply.detail()) << target;
      EXPECT_EQ(8, reply.json()["error_code"]) << target;
    }
    ToolScenario refused(base_dir());
    // This failure is set at the start, not as an answer to a command, so it must give the same
    // 502 and sentence for every target, whatever object the path names.
    refused.fail_at_start(1, tool_fixture("connection_refused"));
    HttpReply reply = http_.get(target);
    EXPECT_EQ(502, reply.status) << target << reply.body;
    EXPECT_EQ("Нет связи с VPN-сервером: проверьте, что служба запущена", reply.detail()) << target;
  }
  // Objects inside the hub are named with it.
  ToolScenario tool(base_dir());
  // Here the hub is found and the group is not, so the reply must name g9 together with H1 instead
  // of reporting a missing hub as in the loop above.
  answer_steps(tool, "H1", {{"GroupGet g9", "Error occurred. (Error code: 29)\n", false}});
  HttpReply group = http_.get("/api/softether/hubs/H1/groups/g9");
  EXPECT_EQ(404, group.status);
  EXPECT_EQ("Группа g9 не найдена в хабе H1", group.detail());
}

TEST_F(HubAreasHttpTest, GroupsReadMembersAndSendTheirChanges) {
  answer_steps(tool_, "H1", {{"GroupGet g1", kGroupGet}});
  // The membership of user3 is read from this answer, so it has to hold beside the catch-all
  // below, which only lets the changing commands succeed and carries no group.
  tool_.on_command("UserGet user3").answer(0, tool_fixture("user_get_in_group"));
  tool_.on_any().succeed();
  HttpReply reply = http_.get("/api/softether/hubs/H1/groups/g1");
  ASSERT_EQ(200, reply.status) << reply.body;
  // The whole object is compared, so a field added to the group reading fails this check until it
  // is listed here.
  EXPECT_EQ(
      (Json{{"name", "g1"}, {"realname", "Group One"}, {"note", ""}, {"members", {"u1", "u2"}}}),
      reply.json()["group"]);
  // Drops the GroupGet made by the read, so the list compared at the end starts with GroupCreate.
  tool_.clear_runs();
  EXPECT_EQ(200, http_
                     .post("/api/softether/hubs/H1/groups",
                           Json{{"name", "staff"}, {"realname", "Staff members"}})
                     .status);
  // Only the note is given, yet the script expected below also sends /REALNAME:none. A change that
  // leaves a field out therefore does not keep quiet about it: the field goes to the tool as none.
  EXPECT_EQ(200, http_.put("/api/softether/hubs/H1/groups/staff", Json{{"note", "x"}}).status);
  EXPECT_EQ(200,
            http_.post("/api/softether/hubs/H1/groups/staff/members", Json{{"username", "alice"}})
                .status);
  // GroupUnjoin names no group: the user's own is read first.
  EXPECT_EQ(200,
            http_.request("DELETE", "/api/softether/hubs/H1/groups/STAFF/members/user3").status);
  // The previous request succeeded with STAFF in capitals although the group was written staff
  // before; a truly different name must be refused. The refusal is decided after reading the
  // user's group, so it costs a UserGet but no GroupUnjoin.
  HttpReply other = http_.request("DELETE", "/api/softether/hubs/H1/groups/other/members/user3");
  EXPECT_EQ(404, other.status);
  EXPECT_EQ("Пользователь user3 не состоит в группе other", other.detail());
  // Five requests give six scripts: the successful removal takes two, UserGet and then
  // GroupUnjoin, while the refused one ends with its UserGet. A GroupUnjoin after the last line
  // would mean user3 was taken out of a group the request did not name.
  EXPECT_EQ(commands_of({"Hub H1\nGroupCreate staff /REALNAME:\"Staff members\" /NOTE:none\n",
                         "Hub H1\nGroupSet staff /REALNAME:none /NOTE:\"x\"\n",
                         "Hub H1\nGroupJoin staff /USERNAME:alice\n", "Hub H1\nUserGet user3\n",
                         "Hub H1\nGroupUnjoin user3\n", "Hub H1\nUserGet user3\n"}),
            tool_.commands());
}

TEST_F(HubAreasHttpTest, HubSettingsReadNoLimitAsZeroAndSendDigits) {
  // The steps name SetMaxSession without its argument, although the command sent is "SetMaxSession
  // 50". The first two serve the read and the last two the change.
  answer_steps(tool_, "H1",
               {{"OptionsGet", kOptions},
                {"StatusGet", kStatus},
                {"SetMaxSession", ""},
                {"SetEnumDeny", ""}});
  HttpReply reply = http_.get("/api/softether/hubs/H1/settings");
  ASSERT_EQ(200, reply.status) << reply.body;
  Json settings = reply.json()["settings"];
  EXPECT_EQ(0, settings["max_sessions"]);
  EXPECT_EQ(true, settings["enum_allowed"]);
  EXPECT_EQ(true, settings["secure_nat"]);
  EXPECT_EQ(1488, settings["traffic"]["incoming"]["broadcast_bytes"]);
  tool_.clear_runs();
  EXPECT_EQ(200, http_
                     .put("/api/softether/hubs/H1/settings",
                          Json{{"max_sessions", 50}, {"enum_allowed", false}})
                     .status);
  // Both settings go in one script under a single Hub line, not in a run each. enum_allowed false
  // selects SetEnumDeny, a command without a parameter.
  EXPECT_EQ(commands_of({"Hub H1\nSetMaxSession 50\nSetEnumDeny\n"}), tool_.commands());
}

// The tool crashes on a numeric parameter of 128 characters and stores an
// out-of-range one silently: neither may reach it.
TEST_F(HubAreasHttpTest, BadNumbersAndAddressesAreRefusedBeforeAnyRun) {
  // 150 digits is past the 128 characters named above, so this value would reach the crash if it
  // were passed on.
  const std::string long_number = repeat("9", 150);
  expect_refusals(
      http_,
      {
          {"PUT", "/api/softether/hubs/H1/settings", R"({"max_sessions":4294967296})", 400,
           "Поле «Максимум сеансов»: целое число от 0 до 4294967295"},
          {"PUT", "/api/softether/hubs/H1/settings", R"({"max_sessions":-1})", 400},
          {"PUT", "/api/softether/hubs/H1/settings", R"({"max_sessions":"50"})", 422,
           "Поле «Максимум сеансов»: ожидается целое число"},
          {"PUT", "/api/softether/hubs/H1/settings", R"({"max_sessions":5.5})", 422},
          {"PUT", "/api/softether/hubs/H1/settings", R"({"max_sessions":)" + long_number + "}",
           422},
          {"PUT", "/api/softether/hubs/H1/settings", "{}", 400},
          {"POST", "/api/softether/hubs/H1/groups", R"({"name":"a b"})", 400},
          {"POST", "/api/softether/hubs/H1/groups", R"({"realname":"x"})", 422,
           "Поле «Имя группы»: обязательное поле"},
          {"PUT", "/api/softether/hubs/H1/securenat/host",
           R"({"ip":"10.0.0.300","mask":"255.255.255.0"})", 400},
          {"PUT", "/api/softether/hubs/H1/securenat/host",
           R"({"ip":"10.0.0.1","mask":"255.0.255.0"})", 400},
          {"PUT", "/api/softether/hubs/H1/securenat/dhcp",
           R"({"start":"10.77.0.200","end":"10.77.0.10","mask":"255.255.255.0"})", 400,
           "Диапазон: начало больше конца"},
          {"PUT", "/api/softether/hubs/H1/securenat/dhcp",
           R"({"start":"10.77.0.10","end":"10.77.0.20","mask":"255.255.255.0","lease_seconds":)" +
               long_number + "}",
           422},
          {"PUT", "/api/softether/hubs/H1/securenat/dhcp",
           R"({"start":"10.77.0.10","end":"10.77.0.20","mask":"255.255.255.0","push_routes":"10.0.0.0/8"})",
           400},
      });
  EXPECT_TRUE(tool_.scripts().empty());
}

TEST_F(HubAreasHttpTest, SecureNatReadsEverythingInOneRunAndSeesTheBridge) {
  // SecureNatStatusGet fails: the readings after it are made all the same.
  answer_steps(tool_, "H1",
               {{"StatusGet", kStatus},
                {"SecureNatHostGet", kHost},
                {"DhcpGet", kDhcp},
                {"NatGet", ""},
                {"SecureNatStatusGet", "Error occurred. (Error code: 29)\n", false},
                {"DhcpTable", "Item|Value\n----+-----\n"},
                {"NatTable", ""},
                {"BridgeList", kBridges}});
  HttpReply reply = http_.get("/api/softether/hubs/H1/securenat");
  ASSERT_EQ(200, reply.status) << reply.body;
  Json nat = reply.json()["secure_nat"];
  EXPECT_EQ(true, nat["enabled"]);
  EXPECT_EQ("10.77.0.1", nat["host"]["ip"]);
  EXPECT_EQ("10.77.0.10", nat["dhcp"]["start"]);
  EXPECT_EQ("", nat["dhcp"]["dns2"]);
  EXPECT_EQ(7200, nat["dhcp"]["lease_seconds"]);
  EXPECT_EQ(true, nat["local_bridge"]);
  EXPECT_EQ(Json::array(), nat["leases"]);
  // The status reading failed, so its field is null while the readings made before and after it
  // keep their values. One failed part must not turn the whole reply into an error.
  EXPECT_EQ(nullptr, nat["status"]["tcp_sessions"]);
  // One session for all: with VPNCMD_SESSIONS=0 that is one run.
  EXPECT_EQ(1u, tool_.runs().size());
  // Sixteen is two commands for each of the eight readings prepared above, as with a Hub line
  // followed by its reading. Adding a reading to the route changes this number.
  EXPECT_EQ(16u, tool_.commands().size());
}

TEST_F(HubAreasHttpTest, DhcpRangeMustLieInTheVirtualHostsSubnet) {
  answer_steps(tool_, "H1", {{"SecureNatHostGet", kHost}, {"DhcpEnable", ""}, {"DhcpSet", ""}});
  // The range is in order and its mask is valid, so only a comparison with the virtual host's
  // address can refuse it. That is why SecureNatHostGet runs, and why the refusal must leave
  // DhcpEnable and DhcpSet unsent.
  HttpReply outside = http_.put(
      "/api/softether/hubs/H1/securenat/dhcp",
      Json{{"start", "192.168.1.10"}, {"end", "192.168.1.20"}, {"mask", "255.255.255.0"}});
  EXPECT_EQ(422, outside.status);
  EXPECT_EQ(commands_of({"Hub H1\nSecureNatHostGet\n"}), tool_.commands());
  tool_.clear_runs();
  HttpReply inside = http_.put(
      "/api/softether/hubs/H1/securenat/dhcp",
      Json{
          {"enabled", true},
          {"start", "10.77.0.10"},
          {"end", "10.77.0.200"},
          {"mask", "255.255.255.0"},
          {"gateway", "10.77.0.1"},
          {"dns", "10.77.0.1"},
          {"domain", "office.lan"},
          {"lease_seconds", 3600},
          {"push_routes", "192.168.50.0/255.255.255.0/10.77.0.1, 10.9.0.0/255.255.0.0/10.77.0.1"}});
  ASSERT_EQ(200, inside.status) << inside.body;
  // The host is read again in a run of its own before the change. DhcpEnable and DhcpSet then
  // share one script. The request gives no second DNS server and no log choice, which go out as
  // /DNS2:none and /LOG:yes. The routes contain a space after the comma, so they are quoted to
  // stay one parameter.
  EXPECT_EQ(
      commands_of(
          {"Hub H1\nSecureNatHostGet\n",
           "Hub H1\nDhcpEnable\nDhcpSet /START:10.77.0.10 /END:10.77.0.200 /MASK:255.255.255.0 "
           "/EXPIRE:3600 /GW:10.77.0.1 /DNS:10.77.0.1 /DNS2:none /DOMAIN:office.lan /LOG:yes "
           "/PUSHROUTE:\"192.168.50.0/255.255.255.0/10.77.0.1, "
           "10.9.0.0/255.255.0.0/10.77.0.1\"\n"}),
      tool_.commands());
}

}  // namespace
