#include "manage/server_status.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What the tool prints for "ServerStatusGet" on a fresh server, after its
// banner (abridged in the middle).
constexpr const char* kStatusOutput =
    R"(vpncmd command - SoftEther VPN Command Line Management Utility
SoftEther VPN Command Line Management Utility (vpncmd command)
Version 4.38 Build 9760   (English)
Compiled 2021/08/17 22:32:49 by buildsan at crosswin
Copyright (c) SoftEther VPN Project. All Rights Reserved.

Connection has been established with VPN Server "127.0.0.1" (port 5555).

You have administrator privileges for the entire VPN Server.

VPN Server>ServerStatusGet
ServerStatusGet command - Get Current Server Status
Item                                          |Value
----------------------------------------------+-------------------------------------------
Server Type                                   |Standalone Server
Number of Active Sockets                      |2
Number of Virtual Hubs                        |1
Number of Sessions                            |0
Number of MAC Address Tables                  |0
Number of IP Address Tables                   |0
Number of Users                               |3
Number of Groups                              |0
Using Client Connection Licenses (This Server)|0
Outgoing Unicast Total Size                   |0 bytes
Server Start Time                             |2026-12-20 (Sun) 22:40:01
The command completed successfully.

VPN Server>
)";

// parse_server_status of `output`, as compact JSON.
std::string parse(const std::string& output) { return parse_server_status(output).dump(); }

TEST(ServerStatusTest, ReadsTheFourCountersInAnswerOrder) {
  EXPECT_EQ(R"({"virtual_hubs":1,"sessions":0,"users":3,"active_sockets":2})",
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
      // Values that are not all digits count 0.
      {"Number of Sessions |1,024\nNumber of Users |-3\nNumber of Virtual Hubs|2.0\n"
       "Number of Active Sockets|7 sockets",
       R"({"virtual_hubs":0,"sessions":0,"users":0,"active_sockets":0})"},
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
  for (const Case& c : cases) EXPECT_EQ(c.stats, parse(c.output)) << c.output;
}

TEST(ServerStatusTest, ServerName) {
  struct Case {
    const char* output;
    const char* name;  // nullptr: none found
  } cases[] = {
      {"ServerInfoGet command - Get server information\n"
       "Item                   |Value\n"
       "-----------------------+------------------------\n"
       "Product Name           |SoftEther VPN Server (64 bit)\n"
       "Version                |Version 4.38 Build 9760   (English)\n"
       "Server Name            |vpn.example\n"
       "The command completed successfully.\n",
       "vpn.example"},
      {"", nullptr},
      {"Server Name vpn.example\n", nullptr},
      {"server name|lower\n", nullptr},
      // The first matching line decides, even with an empty value.
      {"Server Name |\nServer Name|second\n", ""},
      // The text may stand anywhere in the line, the value cell included.
      {"Host Server Name (FQDN)|first\nServer Name|second\n", "first"},
      {"Comment|Server Name here\nServer Name|second\n", "Server Name here"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> name = find_server_name(c.output);
    if (c.name == nullptr)
      EXPECT_FALSE(name.has_value()) << c.output;
    else
      EXPECT_EQ(c.name, name.value_or("(none)")) << c.output;
  }
}

}  // namespace
