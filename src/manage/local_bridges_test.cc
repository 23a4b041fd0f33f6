#include "manage/local_bridges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tool_banner.h"
#include "support/tool_fixture.h"

namespace {

// Captured from the real tool on Linux, with a veth pair tw-a and tw-b and a
// bridge from DEFAULT to tw-a.
const std::string kRealBridgeList = real_tool_output(R"out(VPN Server>BridgeList
BridgeList command - Get List of Local Bridge Connection
Number|Virtual Hub Name|Network Adapter or Tap Device Name|Status
------+----------------+----------------------------------+---------
1     |DEFAULT         |tw-a                              |Operating
The command completed successfully.

VPN Server>
)out");

const std::string kRealDeviceList = real_tool_output(R"out(VPN Server>BridgeDeviceList
BridgeDeviceList command - Get List of Network Adapters Usable as Local Bridge
tw-a
tw-b
The command completed successfully.

VPN Server>
)out");

using Names = std::vector<std::string>;

TEST(BridgeListTest, HubAndAdapterFromDataLines) {
  const char* output =
      "BridgeList command - Get List of Local Bridge Connection\n"
      "Number|Virtual Hub Name|Network Adapter or Tap Device Name|Status\n"
      "------+----------------+----------------------------------+---------\n"
      "1     |DEFAULT         |veth-a                            |Operating\n"
      " 2 |HUB2|Ethernet 2 (ID=3)|Offline\n"
      "3|---|eth9|\n"
      "4|only two\n"
      "The command completed successfully.\n";
  EXPECT_EQ(R"j([{"hub":"DEFAULT","interface":"veth-a","status":"Operating"},)j"
            R"j({"hub":"HUB2","interface":"Ethernet 2 (ID=3)","status":"Offline"},)j"
            R"j({"hub":"---","interface":"eth9"}])j",
            parse_bridge_list(output).dump());
  EXPECT_EQ(Json::array(), parse_bridge_list(""));
}

TEST(BridgeListTest, RealList) {
  EXPECT_EQ(R"j([{"hub":"DEFAULT","interface":"tw-a","status":"Operating"}])j",
            parse_bridge_list(kRealBridgeList).dump());
  // A bridge whose device is missing, as the tool lists it.
  EXPECT_EQ(R"j([{"hub":"HUB2","interface":"veth-tw0","status":"Error"}])j",
            parse_bridge_list(tool_fixture("bridge_list")).dump());
}

TEST(BridgeDevicesTest, RealLinuxList) {
  EXPECT_EQ((Names{"tw-a", "tw-b"}), parse_bridge_devices(kRealDeviceList));
}

struct DeviceCase {
  const char* output;
  Names devices;
};

TEST(BridgeDevicesTest, TableRows) {
  const DeviceCase cases[] = {
      // Numbered rows under a heading and a rule.
      {"No.|Network Adapter Name\n"
       "---+--------------------\n"
       "1  |eth0\n"
       "2  |Ethernet 2\n"
       "3  |eth0\n"
       "4  |ETH0\n",
       {"eth0", "Ethernet 2", "ETH0"}},
      // Adapter and device rows.
      {"Item|Value\n----+-----\nNetwork Adapter Name|eth1\nDevice|eth2\nDevice|\n",
       {"eth1", "eth2"}},
      // Identified rows.
      {"Item|Value\nx|Intel (ID=12)\nkey|Realtek (id=3)\n", {"Intel (ID=12)", "Realtek (id=3)"}},
      // Digits only with an empty key: not a numbered row.
      {"No.|Name\n|eth3\n12a|eth4\n", {}},
      // Names that look like rules are names.
      {"No.|Name\n---+----\n1|a---b\n2|eth5\n", {"a---b", "eth5"}},
  };
  for (const DeviceCase& c : cases)
    EXPECT_EQ(c.devices, parse_bridge_devices(c.output)) << c.output;
}

TEST(BridgeDevicesTest, IdentifiedLinesWhenTheTableGivesNothing) {
  const DeviceCase cases[] = {
      // Whole lines, or the text after the last bar; the mark only in these two
      // spellings.
      {"Intel PRO/1000 (ID=1234)\n  a | b | right (id=7)  \nmixed (Id=9)\n(ID=1234)\n"
       "Intel PRO/1000 (ID=1234)\n",
       {"Intel PRO/1000 (ID=1234)", "right (id=7)", "(ID=1234)"}},
      // A bar at the end leaves nothing after it.
      {"Intel (ID=1)|\n", {}},
      // The table found a device: the identified lines are not read.
      {"No.|Name\n1|eth0\nIntel (ID=1)\n", {"eth0"}},
  };
  for (const DeviceCase& c : cases)
    EXPECT_EQ(c.devices, parse_bridge_devices(c.output)) << c.output;
}

TEST(BridgeDevicesTest, BareLinesBetweenHeadingAndMarker) {
  const DeviceCase cases[] = {
      {"VPN Server>BridgeDeviceList command - Get List of Network Adapters Usable as Local Bridge\n"
       "veth-a\n"
       "  eth0  \n"
       "\n"
       "veth-a\n"
       "The command completed successfully.\n"
       "\n"
       "VPN Server>\n",
       {"veth-a", "eth0"}},
      // Without the marker the lines are an error, not adapters.
      {"BridgeDeviceList command - Get List of Network Adapters Usable as Local Bridge\n"
       "Error occurred. (Error code: 1)\n",
       {}},
      // Table lines among them are no adapters; lines before the heading neither.
      {"Connection has been established.\n"
       "BridgeDeviceList command - Get List\n"
       "a|\n"
       "eth1\n"
       "The command completed successfully.\n",
       {"eth1"}},
      {"", {}},
  };
  for (const DeviceCase& c : cases)
    EXPECT_EQ(c.devices, parse_bridge_devices(c.output)) << c.output;
}

}  // namespace
