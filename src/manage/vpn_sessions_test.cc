#include "manage/vpn_sessions.h"

#include <gtest/gtest.h>

#include <string>

#include "support/tool_fixture.h"

namespace {

// What the tool prints for "SessionList" in a hub with a local bridge session
// and one user's session (the shape of the tool's other lists).
constexpr const char* kSessions = R"(VPN Server/OFFICE>SessionList
SessionList command - Get List of Connected Sessions
Item            |Value
----------------+------------------------------
Session Name    |SID-LOCALBRIDGE-1
VLAN ID         |-
Location        |Local Session
User Name       |Local Bridge
Source Host Name|Ethernet Bridge
TCP Connections |None
Transfer Bytes  |0
Transfer Packets|0
----------------+------------------------------
Session Name    |SID-ALICE-[L2TP]-3
VLAN ID         |-
Location        |Local Session
User Name       |alice
Source Host Name|203.0.113.7
TCP Connections |1
Transfer Bytes  |1,234,567
Transfer Packets|8,901
The command completed successfully.

VPN Server/OFFICE>
)";

// A session as the tool prints it, after its banner.
constexpr const char* kCapturedSession = R"(
VPN Server>Hub HUB2
Hub command - Select Virtual Hub to Manage
The Virtual Hub "HUB2" has been selected.
The command completed successfully.

VPN Server/HUB2>SessionList
SessionList command - Get List of Connected Sessions
Item            |Value
----------------+-------------
Session Name    |SID-USER1-1
VLAN ID         |-
Location        |Local Session
User Name       |user1
Source Host Name|localhost
TCP Connections |2 / 8
Transfer Bytes  |0
Transfer Packets|0
The command completed successfully.

VPN Server/HUB2>
)";

struct Case {
  const char* output;
  const char* entries;
};

TEST(SessionListTest, ReadsEverySessionInPrintedOrder) {
  EXPECT_EQ(R"([{"session_name":"SID-LOCALBRIDGE-1","location":"Local Session",)"
            R"("username":"Local Bridge","source_host":"Ethernet Bridge","transfer_bytes":0},)"
            R"({"session_name":"SID-ALICE-[L2TP]-3","location":"Local Session",)"
            R"("username":"alice","source_host":"203.0.113.7","transfer_bytes":1234567}])",
            parse_session_list(kSessions).dump());
}

TEST(SessionListTest, ReadsCapturedSession) {
  EXPECT_EQ(R"([{"session_name":"SID-USER1-1","location":"Local Session","username":"user1",)"
            R"("source_host":"localhost","transfer_bytes":0}])",
            parse_session_list(kCapturedSession).dump());
}

TEST(SessionListTest, Lines) {
  Case cases[] = {
      {"", "[]"},
      {"Error occurred. (Error code: 29)\n", "[]"},
      {"Session Name|S1", R"([{"session_name":"S1"}])"},
      // "User Name" is a field here and never starts a session.
      {"User Name|a\nSession Name|S1\nUser Name|b\nUser Name|c\nLocation|L",
       R"([{"session_name":"S1","username":"c","location":"L"}])"},
      {"Session Name|S1\nSession Name|S2\nTransfer Bytes|0042",
       R"([{"session_name":"S1"},{"session_name":"S2","transfer_bytes":42}])"},
      // The counter has thousands separators, never a fraction; a text that
      // is no counter gives null.
      {"Session Name|S1\nTransfer Bytes|210,756",
       R"([{"session_name":"S1","transfer_bytes":210756}])"},
      {"Session Name|S1\nTransfer Bytes|many", R"([{"session_name":"S1","transfer_bytes":null}])"},
      // Values that look like a header or a rule are values.
      {"Session Name|S1\nSource Host Name|host---name\nLocation|Item",
       R"([{"session_name":"S1","source_host":"host---name","location":"Item"}])"},
      {"Session Name|---\n", R"([{"session_name":"---"}])"},
      // A rule between the blocks.
      {"Session Name|S1\n------+---\nSession Name|S2\n",
       R"([{"session_name":"S1"},{"session_name":"S2"}])"},
      // An empty value leaves the key absent.
      {"Session Name|S1\nLocation|\nUser Name|  ", R"([{"session_name":"S1"}])"},
      {"Session Name|\nUser Name|lost\nSession Name|S2", R"([{"session_name":"S2"}])"},
      {"Session Name|S1\nVLAN ID|-\nuser name|x\nSession Name Long|S9",
       R"([{"session_name":"S1"}])"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.entries, parse_session_list(listed(c.output)).dump()) << c.output;
}

}  // namespace
