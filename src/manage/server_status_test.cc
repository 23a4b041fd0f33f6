#include "manage/server_status.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What the tool prints for "ServerStatusGet" and "ServerInfoGet", after its
// banner, on a server with two hubs.
constexpr const char* kStatusOutput = R"(

VPN Server>ServerStatusGet
ServerStatusGet command - Get Current Server Status
Item                                          |Value
----------------------------------------------+-------------------------
Server Type                                   |Standalone Server
Number of Active Sockets                      |18
Number of Virtual Hubs                        |2
Number of Sessions                            |0
Number of MAC Address Tables                  |0
Number of IP Address Tables                   |0
Number of Users                               |2
Number of Groups                              |0
Using Client Connection Licenses (This Server)|0
Using Bridge Connection Licenses (This Server)|0
Outgoing Unicast Packets                      |0 packets
Outgoing Unicast Total Size                   |0 bytes
Outgoing Broadcast Packets                    |0 packets
Outgoing Broadcast Total Size                 |0 bytes
Incoming Unicast Packets                      |0 packets
Incoming Unicast Total Size                   |0 bytes
Incoming Broadcast Packets                    |0 packets
Incoming Broadcast Total Size                 |0 bytes
Server Started at                             |2026-12-20 (Sun) 23:01:08
Current Time                                  |2026-12-20 23:01:22.303
64 bit High-Precision Logical System Clock    |13404
The command completed successfully.

VPN Server>
)";
constexpr const char* kInfoOutput = R"(

VPN Server>ServerInfoGet
ServerInfoGet command - Get server information
Item                            |Value
--------------------------------+-------------------------------------------------------------
Product Name                    |SoftEther VPN Server Developer Edition (64 bit) (Open Source)
Version                         |Version 5.01 Build 9674   (English)
Build                           |Compiled 2022/10/16 09:04:12 by Unknown at Unknown
Host Name                       |vm
Server Type                     |Standalone Server
Type of Operating System        |Linux
Product Name of Operating System|Debian GNU/Linux
Operating System Vendor         |https://www.debian.org/
Operating System Version        |12 (bookworm)
Type of OS Kernel               |UNIX
Version of OS Kernel            |#1 SMP PREEMPT_DYNAMIC @0
The command completed successfully.

VPN Server>
)";

// The header and rule the tool prints above a table's rows.
constexpr const char* kHeader = "Item|Value\n----+-----\n";

// parse_server_status of `output`, as compact JSON.
std::string parse(const std::string& output) { return parse_server_status(output).dump(); }

TEST(ServerStatusTest, ReadsTheFourCountersInAnswerOrder) {
  EXPECT_EQ(R"({"virtual_hubs":2,"sessions":0,"users":2,"active_sockets":18})",
            parse(kStatusOutput));
}

TEST(ServerStatusTest, Counters) {
  struct Case {
    const char* output;
    const char* stats;
  } cases[] = {
      {"", R"({"virtual_hubs":0,"sessions":0,"users":0,"active_sockets":0})"},
      {"Error occurred. (Error code: 2)\n",
       R"({"virtual_hubs":0,"sessions":0,"users":0,"active_sockets":0})"},
      // Counters as the tool prints them; anything else counts 0.
      {"Number of Sessions |1,024\nNumber of Users |-3\nNumber of Virtual Hubs|2.0\n"
       "Number of Active Sockets|7 sockets",
       R"({"virtual_hubs":0,"sessions":1024,"users":0,"active_sockets":7})"},
      {"Number of Sessions |\nNumber of Users|١٢",
       R"({"virtual_hubs":0,"sessions":0,"users":0,"active_sockets":0})"},
      // Keys match whole and with their letter case.
      {"number of sessions|5\nNumber of Sessions Total|6\nThe Number of Sessions|7",
       R"({"virtual_hubs":0,"sessions":0,"users":0,"active_sockets":0})"},
      // The later of two lines counts.
      {"Number of Users|4\nNumber of Users|9",
       R"({"virtual_hubs":0,"sessions":0,"users":9,"active_sockets":0})"},
      // Only the first two cells are read; padding and leading zeros do not matter.
      {"\t Number of Users \u00a0|  007  | extra\n",
       R"({"virtual_hubs":0,"sessions":0,"users":7,"active_sockets":0})"},
      // A line without a bar is not read, whatever it holds.
      {"Number of Users 5\n", R"({"virtual_hubs":0,"sessions":0,"users":0,"active_sockets":0})"},
      // Too long for 64 bits; the largest that fits.
      {"Number of Sessions|18446744073709551616\nNumber of Users|18446744073709551615",
       R"({"virtual_hubs":0,"sessions":0,"users":18446744073709551615,"active_sockets":0})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.stats, parse(std::string(kHeader) + c.output)) << c.output;
}

TEST(ServerStatusTest, ServerName) {
  struct Case {
    const char* output;
    const char* name;  // nullptr: none found
  } cases[] = {
      // The 5.x tool prints no such line: the server's "Host Name" stands in.
      {kInfoOutput, "vm"},
      {"Host Name|h1\nServer Name|named\n", "named"},
      {"Item|Value\nProduct Name|SoftEther VPN Server\nServer Name |vpn.example\n", "vpn.example"},
      {"", nullptr},
      {"Server Name vpn.example\n", nullptr},
      {"server name|lower\n", nullptr},
      // The first matching line decides, even with an empty value.
      {"Server Name |\nServer Name|second\n", ""},
      // The key matches whole.
      {"Host Server Name (FQDN)|first\nServer Name|second\n", "second"},
      {"Comment|Server Name here\nHost Name|h1\n", "h1"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> name = find_server_name(std::string(kHeader) + c.output);
    if (c.name == nullptr)
      EXPECT_FALSE(name.has_value()) << c.output;
    else
      EXPECT_EQ(c.name, name.value_or("(none)")) << c.output;
  }
}

}  // namespace
