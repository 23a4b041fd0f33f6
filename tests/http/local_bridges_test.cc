// The local bridge operations over HTTP with the stand-in tool: the scripts it
// gets (the adapter name between double quotes), the two lists and the
// failures passed on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/http_requests.h"
#include "support/http_test_server.h"
#include "support/tool_scenario.h"

namespace {

using Scripts = std::vector<std::string>;

// "BridgeList" as the real tool prints it after its banner.
constexpr const char* kBridgeList = R"(VPN Server>BridgeList
BridgeList command - Get List of Local Bridge Connection
Number|Virtual Hub Name|Network Adapter or Tap Device Name|Status
------+----------------+----------------------------------+---------
1     |DEFAULT         |tw-a                              |Operating
2     |HUB2            |Ethernet 2                        |Offline
The command completed successfully.

VPN Server>
)";

// "BridgeDeviceList" as the real tool prints it on Linux: one bare line per
// adapter.
constexpr const char* kLinuxDevices = R"(VPN Server>BridgeDeviceList
BridgeDeviceList command - Get List of Network Adapters Usable as Local Bridge
tw-a
tw-b
The command completed successfully.

VPN Server>
)";

// Transcript of a failed delete, holding the echoed command, the banner, error code 29 and its
// text. The device name has a space, so the echoed command shows it quoted.
constexpr const char* kNotFound =
    "VPN Server>BridgeDelete DEFAULT /DEVICE:\"nope x\"\n"
    "BridgeDelete command - Delete Local Bridge Connection\n"
    "Error occurred. (Error code: 29)\nObject not found.\nVPN Server>\n";

// GoogleTest builds a new fixture object for each test, so answers scripted on tool_ and the
// commands it has recorded don't carry over to the next one.
class LocalBridgesHttpTest : public HttpServerTest {
 protected:
  // Members are initialised in declaration order, so the sign-in is done before tool_ is
  // constructed and before the test body scripts any answer.
  HttpClient http_ = signed_in_client();
  ToolScenario tool_{base_dir()};
};

TEST_F(LocalBridgesHttpTest, ListsBridges) {
  // The scripted table has a banner, a header, a ruler line and a closing message around its two
  // rows. The exact body below shows that only the rows become bridges.
  tool_.on("BridgeList").answer(0, kBridgeList);
  EXPECT_EQ(
      R"({"success":true,"bridges":[{"hub":"DEFAULT","interface":"tw-a","status":"Operating"},)"
      R"({"hub":"HUB2","interface":"Ethernet 2","status":"Offline"}]})",
      http_.get("/api/softether/bridge").body);
  // The whole command list is compared, so a second run or an additional command would fail the
  // test as well as a wrong one.
  EXPECT_EQ(commands_of(Scripts{"BridgeList\n"}), tool_.commands());
}

TEST_F(LocalBridgesHttpTest, FailedBridgeListIsAnError) {
  // The output is a complete, readable table, but the exit code is 1. The 500 shows that the code
  // decides, and that rows from a failed run are not returned.
  tool_.on("BridgeList").answer(1, kBridgeList);
  EXPECT_EQ(500, http_.get("/api/softether/bridge").status);
  // This comes after the first request because it changes how the tool behaves: a tool that ran
  // and failed gives 500, one that cannot be started gives 503.
  tool_.make_unstartable();
  HttpReply reply = http_.get("/api/softether/bridge");
  EXPECT_EQ(503, reply.status);
  EXPECT_EQ("Утилита vpncmd не найдена", reply.detail());
}

TEST_F(LocalBridgesHttpTest, ListsTheBareLinuxAdapters) {
  // These lines have no number or column separator, unlike the rows of BridgeList, and the banner
  // and closing message must not be taken for adapters.
  tool_.on("BridgeDeviceList").answer(0, kLinuxDevices);
  EXPECT_EQ(R"({"success":true,"devices":["tw-a","tw-b"]})",
            http_.get("/api/softether/bridge/devices").body);
  EXPECT_EQ(commands_of(Scripts{"BridgeDeviceList\n"}), tool_.commands());
}

// A failed run is no empty device list: the page would say there is no
// adapter.
TEST_F(LocalBridgesHttpTest, DevicesOfAFailedRun) {
  // The output has rows that could pass for devices, with eth0 twice, so a handler that ignored
  // exit code 1 would have something to list.
  tool_.on("BridgeDeviceList").answer(1, "1|eth0\n2|Ethernet 2\n2|eth0\n", "Error occurred.\n");
  EXPECT_EQ(500, http_.get("/api/softether/bridge/devices").status);
  tool_.make_unstartable();
  HttpReply reply = http_.get("/api/softether/bridge/devices");
  EXPECT_EQ(503, reply.status);
  EXPECT_EQ("Утилита vpncmd не найдена", reply.detail());
}

// The tool takes an empty name and makes a bridge that cannot be deleted.
TEST_F(LocalBridgesHttpTest, EmptyNamesAreRefusedBeforeAnyRun) {
  // Every command would succeed if it were run, so the 400 answers can't come from a failing tool,
  // and the run count at the end stays meaningful.
  tool_.on_any().succeed();
  // A name of two spaces gets the same answer as an empty one, so blanks alone do not count as a
  // value.
  expect_refusals(
      http_, {
                 {"POST", "/api/softether/bridge", R"({"hub":"DEFAULT","interface":""})", 400,
                  "Поле «Сетевое устройство»: значение не может быть пустым"},
                 {"POST", "/api/softether/bridge", R"({"hub":"DEFAULT","interface":"  "})", 400,
                  "Поле «Сетевое устройство»: значение не может быть пустым"},
                 {"POST", "/api/softether/bridge", R"({"hub":"","interface":"eth0"})", 400,
                  "Поле «Имя хаба»: значение не может быть пустым"},
             });
  EXPECT_EQ(0u, tool_.runs().size());
}

TEST_F(LocalBridgesHttpTest, CreatesWithTheAdapterQuoted) {
  // Creating reads the current bridges first. Neither HUB3 nor Ethernet 3 is in this table, so the
  // request meets no existing pair and the reply carries no warning.
  tool_.on("BridgeList").answer(0, kBridgeList);
  tool_.on("BridgeCreate").succeed();
  HttpReply reply =
      http_.post("/api/softether/bridge", {{"hub", "HUB3"}, {"interface", "Ethernet 3"}});
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(R"({"success":true,"message":"Мост создан: HUB3 -> Ethernet 3"})", reply.body);
  // The order matters here: the list is read before the bridge is made. The hub is written bare,
  // while the adapter is quoted to keep "Ethernet 3" one argument.
  EXPECT_EQ(
      commands_of(Scripts{"BridgeList\n", "BridgeCreate HUB3 /DEVICE:\"Ethernet 3\" /TAP:no\n"}),
      tool_.commands());
}

// The tool answers success for a pair it has and changes nothing; both names
// are compared without regard to case, as the tool does.
TEST_F(LocalBridgesHttpTest, AnExistingPairIsRefused) {
  tool_.on("BridgeList").answer(0, kBridgeList);
  // Creation is scripted to succeed, so the 409 can only come from comparing the request with row
  // 2 of the list, HUB2 with Ethernet 2.
  tool_.on("BridgeCreate").succeed();
  HttpReply reply =
      http_.post("/api/softether/bridge", {{"hub", "hub2"}, {"interface", "ethernet 2"}});
  EXPECT_EQ(409, reply.status) << reply.body;
  EXPECT_EQ("Мост между хабом hub2 и устройством ethernet 2 уже есть", reply.detail());
  // BridgeCreate is absent: the refusal comes after the list is read and before anything is
  // changed.
  EXPECT_EQ(commands_of(Scripts{"BridgeList\n"}), tool_.commands());
}

// One device on two hubs makes a loop as soon as a cascade joins the hubs:
// the bridge is made, and both the answer and the list say so.
TEST_F(LocalBridgesHttpTest, ADeviceOnTwoHubsIsWarnedOf) {
  tool_.on("BridgeList").answer(0, kBridgeList);
  tool_.on("BridgeCreate").succeed();
  // Row 1 already ties tw-a to DEFAULT. The device matches but the hub differs, so this is a new
  // pair that draws a warning, not a 409.
  HttpReply reply = http_.post("/api/softether/bridge", {{"hub", "HUB3"}, {"interface", "tw-a"}});
  ASSERT_EQ(200, reply.status) << reply.body;
  const std::string warning =
      "Устройство tw-a подключено мостом и к хабу DEFAULT: если эти хабы соединит каскад, в "
      "сети возникнет петля";
  EXPECT_EQ(warning, reply.json()["warning"]);
  // The same sentence is both a field of its own and the tail of the message, joined to it by a
  // full stop and a space.
  EXPECT_EQ("Мост создан: HUB3 -> tw-a. " + warning, reply.json()["message"]);
}

TEST_F(LocalBridgesHttpTest, TheListWarnsOfADeviceOnTwoHubs) {
  // Rows 1 and 3 share tw-a, while row 2 has a device of its own. Each of the two sharing rows
  // must name the other's hub, not its own.
  tool_.on("BridgeList").answer(0, R"(VPN Server>BridgeList
BridgeList command - Get List of Local Bridge Connection
Number|Virtual Hub Name|Network Adapter or Tap Device Name|Status
------+----------------+----------------------------------+---------
1     |DEFAULT         |tw-a                              |Operating
2     |HUB2            |Ethernet 2                        |Offline
3     |HUB3            |tw-a                              |Operating
The command completed successfully.

VPN Server>
)");
  const Json bridges = http_.get("/api/softether/bridge").json()["bridges"];
  // An assertion that stops the test, because the rows are indexed below and a shorter array would
  // be read past its end.
  ASSERT_EQ(3u, bridges.size());
  EXPECT_EQ(
      "Устройство tw-a подключено мостом и к хабу HUB3: если эти хабы соединит каскад, в сети "
      "возникнет петля",
      bridges[0]["warning"]);
  // The key is left out altogether for a device on one hub, rather than sent empty.
  EXPECT_FALSE(bridges[1].contains("warning"));
  EXPECT_EQ(
      "Устройство tw-a подключено мостом и к хабу DEFAULT: если эти хабы соединит каскад, в сети "
      "возникнет петля",
      bridges[2]["warning"]);
}

TEST_F(LocalBridgesHttpTest, DeletesTheAdapterOfThePath) {
  tool_.on("BridgeDelete").succeed();
  // The %20 in the path has to be decoded before the script is written: the tool gets a real space
  // inside the quotes. Unlike creation, deletion reads no list first.
  HttpReply reply = http_.del("/api/softether/bridge/DEFAULT/my%20nic");
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(R"({"success":true,"message":"Мост удалён"})", reply.body);
  EXPECT_EQ(commands_of(Scripts{"BridgeDelete DEFAULT /DEVICE:\"my nic\"\n"}), tool_.commands());
}

TEST_F(LocalBridgesHttpTest, FailedChangesPassTheDetailOn) {
  // The 450 leading characters push the error text far into the output. The reply must still be
  // the sentence naming the hub and device, with none of that output in its detail.
  tool_.on("BridgeDelete").answer(29, std::string(450, 'y') + kNotFound);
  tool_.on("BridgeCreate").answer(1, "anything", "Error occurred.\n");
  // Needed by the POST below, which reads the list before creating. DEFAULT with eth0 is not in
  // it, so the request gets as far as the failing BridgeCreate.
  tool_.on("BridgeList").answer(0, kBridgeList);
  HttpReply reply = http_.del("/api/softether/bridge/DEFAULT/nope%20x");
  EXPECT_EQ(404, reply.status);
  EXPECT_EQ("Мост между хабом DEFAULT и устройством nope x не найден", reply.detail());

  reply = http_.post("/api/softether/bridge", {{"hub", "DEFAULT"}, {"interface", "eth0"}});
  EXPECT_EQ(500, reply.status);
  // The reply passes on the third argument of answer(), not the "anything" given as the second.
  EXPECT_EQ("Error occurred.\n", reply.json()["tool_output"]);
}

TEST_F(LocalBridgesHttpTest, RefusalsRunNothing) {
  // A body with a missing or non-text field gets 422, and a well-formed name with a forbidden
  // character gets 400. Scripts hold one command per line with the adapter in quotes, so a quote
  // would end the name early and a line break would end the command. The DELETE rows send such
  // characters percent-encoded: %22 is a double quote and %0D a carriage return.
  const std::vector<Refusal> refusals = {
      {"POST", "/api/softether/bridge", Json({{"hub", "my hub"}, {"interface", "eth0"}}).dump(),
       400},
      {"POST", "/api/softether/bridge", Json({{"hub", "DEFAULT"}, {"interface", "eth\"0"}}).dump(),
       400},
      {"POST", "/api/softether/bridge", Json({{"hub", "DEFAULT"}, {"interface", "eth0\n"}}).dump(),
       400},
      {"POST", "/api/softether/bridge", Json({{"hub", "DEFAULT"}}).dump(), 422},
      {"POST", "/api/softether/bridge", Json({{"hub", 1}, {"interface", "eth0"}}).dump(), 422},
      {"DELETE", "/api/softether/bridge/my%20hub/eth0", std::nullopt, 400},
      {"DELETE", "/api/softether/bridge/DEFAULT/eth%220", std::nullopt, 400},
      {"DELETE", "/api/softether/bridge/DEFAULT/eth%0D0", std::nullopt, 400},
  };
  tool_.on_any().succeed();
  expect_refusals(http_, refusals);
  // Uses client() instead of the signed-in http_: the request is turned away with 401, and the
  // count below shows that it didn't start the tool either.
  EXPECT_EQ(401, client().get("/api/softether/bridge/devices").status);
  EXPECT_EQ(0u, tool_.runs().size());
}

}  // namespace
