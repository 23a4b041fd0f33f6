#include "manage/hubs.h"

#include <gtest/gtest.h>

#include <string>

#include "support/tool_fixture.h"

namespace {

// What the tool prints for "HubList", after its banner, on a server with two
// hubs.
constexpr const char* kTwoHubs = R"(

VPN Server>HubList
HubList command - Get List of Virtual Hubs
Item              |Value
------------------+-------------------
Virtual Hub Name  |Alpha
Status            |Online
Type              |Standalone
Users             |2
Groups            |0
Sessions          |0
MAC Tables        |0
IP Tables         |0
Num Logins        |0
Last Login        |2026-12-20 23:01:21
Last Communication|2026-12-20 23:01:21
Transfer Bytes    |0
Transfer Packets  |0
------------------+-------------------
Virtual Hub Name  |DEFAULT
Status            |Online
Type              |Standalone
Users             |0
Groups            |0
Sessions          |0
MAC Tables        |0
IP Tables         |0
Num Logins        |0
Last Login        |2026-12-20 23:01:09
Last Communication|2026-12-20 23:01:09
Transfer Bytes    |0
Transfer Packets  |0
The command completed successfully.

VPN Server>
)";

std::string parse(const std::string& output) { return parse_hub_list(output).dump(); }

TEST(HubListTest, ReadsEveryHubInPrintedOrder) {
  EXPECT_EQ(R"([{"name":"Alpha","status":"Online","users":2,"sessions":0},)"
            R"({"name":"DEFAULT","status":"Online","users":0,"sessions":0}])",
            parse(kTwoHubs));
}

TEST(HubListTest, NamesLikeTablePartsAreHubsOfTheirOwn) {
  EXPECT_EQ(R"([{"name":"a---b","status":"Online","users":0,"sessions":0},)"
            R"({"name":"DEFAULT","status":"Online","users":0,"sessions":0},)"
            R"({"name":"HUB2","status":"Online","users":1,"sessions":1},)"
            R"({"name":"Item","status":"Online","users":0,"sessions":0},)"
            R"({"name":"Items","status":"Online","users":0,"sessions":0}])",
            parse(tool_fixture("hub_list_awkward_names")));
}

TEST(HubListTest, Lines) {
  struct Case {
    const char* output;
    const char* hubs;
  } cases[] = {
      {"", "[]"},
      // A block without its other lines keeps the defaults.
      {"Virtual Hub Name|A", R"([{"name":"A","status":"Offline","users":0,"sessions":0}])"},
      // Lines before the first hub change nothing.
      {"Status|Online\nUsers|3\nSessions|4\nVirtual Hub Name|A\n",
       R"([{"name":"A","status":"Offline","users":0,"sessions":0}])"},
      // Two start lines in a row.
      {"Virtual Hub Name|A\nVirtual Hub Name|B\nStatus|Online",
       R"([{"name":"A","status":"Offline","users":0,"sessions":0},)"
       R"({"name":"B","status":"Online","users":0,"sessions":0}])"},
      // Every spelling of the counters; the later line counts; fields keep their place.
      {"Virtual Hub Name|A\nNum Sessions|1\nNum Users|2\nNumber of Sessions|3\nUsers|4\n"
       "Status|Online\nStatus|Locked",
       R"([{"name":"A","status":"Locked","users":4,"sessions":3}])"},
      {"Virtual Hub Name|A\nNumber of Users|5\nSessions|6",
       R"([{"name":"A","status":"Offline","users":5,"sessions":6}])"},
      // Counters as the tool prints them; anything else gives 0.
      {"Virtual Hub Name|A\nUsers|1,000\nSessions|-1",
       R"([{"name":"A","status":"Offline","users":1000,"sessions":0}])"},
      // An empty value leaves the default.
      {"Virtual Hub Name|A\nStatus|\nUsers|  \n",
       R"([{"name":"A","status":"Offline","users":0,"sessions":0}])"},
      // A hub with an empty name is never emitted, nor what follows it.
      {"Virtual Hub Name|\nStatus|Online\n", "[]"},
      // Cells are trimmed of any white space.
      {" \tVirtual Hub Name \u00a0| \u3000Ü X\t\nStatus |Online \n",
       R"([{"name":"Ü X","status":"Online","users":0,"sessions":0}])"},
      // Keys match exactly.
      {"Virtual Hub Name|A\nstatus|Online\nUSERS|3\nVirtual hub name|B",
       R"([{"name":"A","status":"Offline","users":0,"sessions":0}])"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.hubs, parse(std::string("Item|Value\n----+-----\n") + c.output)) << c.output;
}

}  // namespace
