#include "manage/cascades.h"

#include <gtest/gtest.h>

#include <string>

#include "support/tool_banner.h"
#include "support/tool_fixture.h"

namespace {

// Captured from the real tool: a list with one connection online and one that
// names a missing hub, the settings of the first, an update whose middle
// command failed, and a list on a missing hub.
const std::string kRealList = real_tool_output(R"out(VPN Server>Hub DEFAULT
Hub command - Select Virtual Hub to Manage
The Virtual Hub "DEFAULT" has been selected.
The command completed successfully.

VPN Server/DEFAULT>CascadeList
CascadeList command - Get List of Cascade Connections
Item                  |Value
----------------------+----------------------------------------------------------------
Setting Name          |c1
Status                |Online (Established)
Established at        |2026-12-20 (Sun) 23:06:42
Destination VPN Server|127.0.0.1
Virtual Hub           |
----------------------+----------------------------------------------------------------
Setting Name          |c2
Status                |Error 8: The specified Virtual Hub does not exist on the server.
Established at        |(None)
Destination VPN Server|127.0.0.1
Virtual Hub           |
The command completed successfully.

VPN Server/DEFAULT>
)out");

const std::string kRealGet = real_tool_output(R"out(VPN Server>Hub DEFAULT
Hub command - Select Virtual Hub to Manage
The Virtual Hub "DEFAULT" has been selected.
The command completed successfully.

VPN Server/DEFAULT>CascadeGet c1
CascadeGet command - Get the Cascade Connection Setting
Item                                                 |Value
-----------------------------------------------------+--------------------------------
VPN Connection Setting Name                          |c1
Destination VPN Server Host Name                     |127.0.0.1
Destination VPN Server Port Number                   |443
Destination VPN Server Virtual Hub Name              |HUB2
Proxy Server Type                                    |Direct TCP/IP Connection
Verify Server Certificate                            |Disable
Device Name Used for Connection                      |_SEHUBLINKCLI_
Authentication Type                                  |Standard Password Authentication
User Name                                            |bob
Number of TCP Connections to Use in VPN Communication|8
Interval between Establishing Each TCP Connection    |1
Connection Life of Each TCP Connection               |Infinite
Use Half Duplex Mode                                 |Disable
Encryption by SSL                                    |Enable
Data Compression                                     |Disable
Connect by Bridge / Router Mode                      |Enable
Connect by Monitoring Mode                           |Disable
No Adjustment for Routing Table                      |Enable
Do not Use QoS Control Function                      |Disable

[Cascade Session Security Policy Setting Value]
Policy name            |Simple description of policy                   |Setting value
-----------------------+-----------------------------------------------+-------------
DHCPFilter             |Filter DHCP Packets (IPv4)                     |No
DHCPNoServer           |Disallow DHCP Server Operation (IPv4)          |No
DHCPForce              |Enforce DHCP Allocated IP Addresses (IPv4)     |No
CheckMac               |Deny MAC Addresses Duplication                 |No
CheckIP                |Deny IP Address Duplication (IPv4)             |No
ArpDhcpOnly            |Deny Non-ARP / Non-DHCP / Non-ICMPv6 broadcasts|No
PrivacyFilter          |Privacy Filter Mode                            |No
NoServer               |Deny Operation as TCP/IP Server (IPv4)         |No
NoBroadcastLimiter     |Unlimited Number of Broadcasts                 |No
MaxMac                 |Maximum Number of MAC Addresses                |-
MaxIP                  |Maximum Number of IP Addresses (IPv4)          |-
MaxUpload              |Upload Bandwidth                               |-
MaxDownload            |Download Bandwidth                             |-
RSandRAFilter          |Filter RS / RA Packets (IPv6)                  |No
RAFilter               |Filter RA Packets (IPv6)                       |No
DHCPv6Filter           |Filter DHCP Packets (IPv6)                     |No
DHCPv6NoServer         |Disallow DHCP Server Operation (IPv6)          |No
CheckIPv6              |Deny IP Address Duplication (IPv6)             |No
NoServerV6             |Deny Operation as TCP/IP Server (IPv6)         |No
MaxIPv6                |Maximum Number of IP Addresses (IPv6)          |-
FilterIPv4             |Filter All IPv4 Packets                        |No
FilterIPv6             |Filter All IPv6 Packets                        |No
FilterNonIP            |Filter All Non-IP Packets                      |No
NoIPv6DefaultRouterInRA|No Default-Router on IPv6 RA                   |No
VLanId                 |VLAN ID (IEEE802.1Q)                           |-
The command completed successfully.

VPN Server/DEFAULT>
)out");

const std::string kRealHubMissing = real_tool_output(R"out(VPN Server>Hub NOPE
Hub command - Select Virtual Hub to Manage
Error occurred. (Error code: 8)
The specified Virtual Hub does not exist on the server.
VPN Server>CascadeList
CascadeList command - Get List of Cascade Connections
Before executing this command, first select the Virtual Hub to manage using the Hub command.
VPN Server>
)out");

Json status_of(const std::string& raw) {
  Json entry = {{"name", "c"}};
  set_cascade_status(entry, raw);
  return entry;
}

// From tests/fixtures/vpncmd: a list of three connections, one failing to
// sign in and one just started, and a creation under a name that exists.
const std::string kRealThreeStates = tool_fixture("cascade_online_then_list");

TEST(CascadeStatusTest, ClassifiesInTableOrder) {
  struct Case {
    std::string raw, status, text, color;
  };
  const Case cases[] = {
      {"Online (Established)", "online", "Онлайн (подключено)", "#10b981"},
      {"ESTABLISHED", "online", "Онлайн (подключено)", "#10b981"},
      // The first test wins over a later one.
      {"online with error", "online", "Онлайн (подключено)", "#10b981"},
      {"Offline (Stopped)", "offline", "Офлайн (остановлено)", "#6b7280"},
      // Offline alone is no stop: it falls through to the last row.
      {"Offline", "error", "Offline", "#ef4444"},
      {"Error: Connect Failed", "error", "Error: Connect Failed", "#ef4444"},
      {"Auth FAILED", "error", "Auth FAILED", "#ef4444"},
      {"Offline, connecting", "connecting", "Соединение устанавливается…", "#f59e0b"},
      {"Starting", "connecting", "Соединение устанавливается…", "#f59e0b"},
      {"Retrying", "error", "Retrying", "#ef4444"},
      {"", "error", "", "#ef4444"},
  };
  for (const Case& c : cases) {
    Json expected = {{"name", "c"},
                     {"raw_status", c.raw},
                     {"status", c.status},
                     {"status_text", c.text},
                     {"status_color", c.color}};
    EXPECT_EQ(expected, status_of(c.raw)) << c.raw;
  }
}

TEST(CascadeStatusTest, SettingAgainKeepsPlaces) {
  Json entry = {{"name", "c"}};
  set_cascade_status(entry, "Offline (Stopped)");
  entry["destination_server"] = "x";
  set_cascade_status(entry, "Online");
  EXPECT_EQ(R"j({"name":"c","raw_status":"Online","status":"online",)j"
            R"j("status_text":"Онлайн (подключено)","status_color":"#10b981",)j"
            R"j("destination_server":"x"})j",
            entry.dump());
}

TEST(CascadeListTest, GroupsRecordsFromSettingName) {
  const char* output =
      "CascadeList command - Get List of Cascade Connections\n"
      "Item                  |Value\n"
      "----------------------+--------------------------\n"
      "Status                |Online\n"
      "Setting Name          |first\n"
      "Virtual Hub           |HUB2\n"
      "Status                |Offline (Stopped)\n"
      "Destination VPN Server|127.0.0.1 (Direct TCP/IP Connection)\n"
      "Unknown Key           |ignored\n"
      "----------------------+--------------------------\n"
      "  |-- rule in a cell  |x\n"
      "Setting Name          |second\n"
      "Setting Name          |first\n"
      "Status                |Online (has no Item)\n"
      "Virtual Hub           |a---b\n"
      "The command completed successfully.\n";
  Json expected = Json::array({
      {{"name", "first"},
       {"destination_hub", "HUB2"},
       {"raw_status", "Offline (Stopped)"},
       {"status", "offline"},
       {"status_text", "Офлайн (остановлено)"},
       {"status_color", "#6b7280"},
       {"destination_server", "127.0.0.1 (Direct TCP/IP Connection)"}},
      {{"name", "second"}},
      // Values that hold "Item" or "---" are values like any other.
      {{"name", "first"},
       {"raw_status", "Online (has no Item)"},
       {"status", "online"},
       {"status_text", "Онлайн (подключено)"},
       {"status_color", "#10b981"},
       {"destination_hub", "a---b"}},
  });
  EXPECT_EQ(expected, parse_cascade_list(output));
}

TEST(CascadeListTest, RealList) {
  Json expected = Json::array({
      {{"name", "c1"},
       {"raw_status", "Online (Established)"},
       {"status", "online"},
       {"status_text", "Онлайн (подключено)"},
       {"status_color", "#10b981"},
       {"destination_server", "127.0.0.1"}},
      {{"name", "c2"},
       {"raw_status", "Error 8: The specified Virtual Hub does not exist on the server."},
       {"status", "error"},
       {"status_text", "Error 8: The specified Virtual Hub does not exist on the server."},
       {"status_color", "#ef4444"},
       {"destination_server", "127.0.0.1"}},
  });
  EXPECT_EQ(expected, parse_cascade_list(kRealList));
  EXPECT_EQ(Json::array(), parse_cascade_list(kRealHubMissing));

  Json three = parse_cascade_list(kRealThreeStates);
  ASSERT_EQ(3u, three.size());
  const char* states[][2] = {{"link1", "offline"}, {"link2", "error"}, {"link3", "connecting"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(states[i][0], three[i]["name"]);
    EXPECT_EQ(states[i][1], three[i]["status"]);
  }
  EXPECT_EQ("Error 9: User authentication failed.", three[1]["status_text"]);
}

TEST(CascadeListTest, NothingListed) {
  EXPECT_EQ(Json::array(), parse_cascade_list(""));
  EXPECT_EQ(Json::array(), parse_cascade_list("CascadeList command - Get List\n"
                                              "The command completed successfully.\n"));
}

TEST(CascadeEnrichTest, DestinationAndUserFromSettings) {
  Json entry = {{"name", "c"}, {"destination_hub", "LISTED"}, {"raw_status", "Online"}};
  enrich_cascade_entry(entry,
                       "Item                                   |Value\n"
                       "---------------------------------------+-----\n"
                       "Destination VPN Server Host Name       |10.0.0.1\n"
                       "Destination VPN Server Virtual Hub Name|HUB2\n"
                       "Destination VPN Server Host Name       |127.0.0.1\n"
                       "User Authentication Type               |Standard Password\n"
                       "User Name                              |alice\n"
                       "Proxy User Name|Authentication Type|bob\n"
                       "User Name|\n");
  EXPECT_EQ(R"j({"name":"c","destination_hub":"HUB2","raw_status":"Online",)j"
            R"j("destination_host":"127.0.0.1","username":"alice"})j",
            entry.dump());
}

TEST(CascadeEnrichTest, RealSettings) {
  Json entry = parse_cascade_list(kRealList)[0];
  enrich_cascade_entry(entry, kRealGet);
  EXPECT_EQ(R"j({"name":"c1","raw_status":"Online (Established)","status":"online",)j"
            R"j("status_text":"Онлайн (подключено)","status_color":"#10b981",)j"
            R"j("destination_server":"127.0.0.1","destination_host":"127.0.0.1",)j"
            R"j("destination_hub":"HUB2","username":"bob"})j",
            entry.dump());
}

TEST(CascadeDetailTest, RealSettings) {
  Json details = parse_cascade_detail(kRealGet);
  // Both tables of the output: the settings with their heading line, the
  // policies by name with their setting (the policy heading left out).
  EXPECT_EQ(20u + 25u, details.size());
  auto first = details.items().begin();
  EXPECT_EQ("Item", first.key());
  EXPECT_EQ("Value", first.value());
  EXPECT_EQ("c1", details.at("VPN Connection Setting Name"));
  EXPECT_EQ("HUB2", details.at("Destination VPN Server Virtual Hub Name"));
  EXPECT_EQ("bob", details.at("User Name"));
  EXPECT_FALSE(details.contains("Policy name"));
  EXPECT_EQ("No", details.at("DHCPFilter"));
  EXPECT_EQ("-", details.at("VLanId"));
  EXPECT_EQ(Json::object(), parse_cascade_detail(kRealHubMissing));

  const Json labels = parse_policy_labels(kRealGet);
  EXPECT_EQ(25u, labels.size());
  EXPECT_EQ("Filter DHCP Packets (IPv4)", labels.at("DHCPFilter"));
  EXPECT_EQ("VLAN ID (IEEE802.1Q)", labels.at("VLanId"));
}

TEST(CascadeDetailTest, KeepsFirstPositionsAndLaterValues) {
  const char* output =
      "CascadeGet command - Get the Cascade Connection Setting\n"
      "Item                          |Value\n"
      "|------------------------------+---\n"
      "------------------------------+-----\n"
      "VPN Connection Setting Name   |c\n"
      "Destination VPN Server Port   |443\n"
      "Only one cell |\n"
      "VPN Connection Setting Name   |d\n"
      "The command completed successfully.\n";
  EXPECT_EQ(R"j({"Item":"Value","VPN Connection Setting Name":"d",)j"
            R"j("Destination VPN Server Port":"443"})j",
            parse_cascade_detail(output).dump());
  EXPECT_EQ(Json::object(), parse_cascade_detail(""));
}

TEST(CascadeDetailTest, LongOutputKeepsOrder) {
  std::string output;
  const int kKeys = 20000;
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < kKeys; ++i)
      output += "key " + std::to_string(i) + "|" + std::to_string(round) + "\n";
  Json details = parse_cascade_detail(output);
  ASSERT_EQ(static_cast<std::size_t>(kKeys), details.size());
  int i = 0;
  for (const auto& [key, value] : details.items()) {
    ASSERT_EQ("key " + std::to_string(i++), key);
    ASSERT_EQ("1", value);
  }
  EXPECT_EQ("1", details.at("key 19999"));
}

TEST(CascadeStatusTest, RowsByKey) {
  const char* output =
      "CascadeStatusGet command - Get Current Cascade Connection Status\n"
      "Item                                    |Value\n"
      "----------------------------------------+-------------------------\n"
      "VPN Connection Setting Name             |link1\n"
      "Session Status                          |Retrying\n"
      "Connection Started at                   |2026-12-21 (Mon) 04:10:31\n"
      "The command completed successfully.\n";
  EXPECT_EQ(R"j({"VPN Connection Setting Name":"link1","Session Status":"Retrying",)j"
            R"j("Connection Started at":"2026-12-21 (Mon) 04:10:31"})j",
            parse_cascade_status(output).dump());
}

}  // namespace
