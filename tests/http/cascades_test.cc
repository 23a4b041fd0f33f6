// The cascade operations over HTTP with the stand-in tool: the scripts it
// gets, the list with its enrichment runs, the detail map, and the failures
// passed on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/http_requests.h"
#include "support/http_test_server.h"
#include "support/platform.h"
#include "support/tool_fixture.h"
#include "support/tool_scenario.h"

namespace {

using Scripts = std::vector<std::string>;

// Transcript of the hub selection that comes before the command under test. It ends with a success
// marker of its own, so kSelected followed by a failure holds both a marker and an error. Tests
// below rely on that mix to show that one marker in the output does not prove success.
constexpr const char* kSelected =
    "VPN Server>Hub DEFAULT\nHub command - Select Virtual Hub to Manage\n"
    "The Virtual Hub \"DEFAULT\" has been selected.\nThe command completed successfully.\n\n";

// "CascadeList" as the real tool prints it after selecting the hub: one
// connection online, one that names a missing hub.
constexpr const char* kList = R"(VPN Server/DEFAULT>CascadeList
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
)";

// The head of the real "CascadeGet c1" output.
constexpr const char* kGet = R"(VPN Server/DEFAULT>CascadeGet c1
CascadeGet command - Get the Cascade Connection Setting
Item                                                 |Value
-----------------------------------------------------+--------------------------------
VPN Connection Setting Name                          |c1
Destination VPN Server Host Name                     |127.0.0.1
Destination VPN Server Port Number                   |443
Destination VPN Server Virtual Hub Name              |HUB2
Authentication Type                                  |Standard Password Authentication
User Name                                            |bob
Destination VPN Server Port Number                   |5555
The command completed successfully.

VPN Server/DEFAULT>
)";

// A command after the hub selection that failed, as the real tool reports it.
constexpr const char* kNotFound =
    "VPN Server/DEFAULT>CascadeOnline c9\n"
    "CascadeOnline command - Switch Cascade Connection to Online Status\n"
    "Error occurred. (Error code: 29)\nObject not found.\nVPN Server/DEFAULT>\n";

// Returns a fresh, valid request body, so a test can erase or replace one key and know that this
// key alone causes the outcome. The port is 5555 because a request without a port ends up with
// 443; the two cases stay distinct in the scripts.
Json cascade_body() {
  return {{"name", "c1"},
          {"host", "vpn.example.org"},
          {"port", 5555},
          {"username", "bob"},
          {"password", "pw1"},
          {"hub", "DEFAULT"},
          {"destination_hub", "HUB2"}};
}

// The members are initialised before gtest calls SetUp(), so signed_in_client() and base_dir() can
// rely only on what the base class constructor has made.
class CascadesHttpTest : public HttpServerTest {
 protected:
  HttpClient http_ = signed_in_client();
  ToolScenario tool_{base_dir()};
};

// One CascadeList run yields the names, then one CascadeGet run per name fills in its entry, in
// list order.
TEST_F(CascadesHttpTest, ListsAndEnrichesEachEntryInTurn) {
  // The rules are told apart by command text, which lets c1 and c2 get different replies to the
  // same command.
  tool_.on("CascadeList").answer(0, std::string(kSelected) + kList);
  tool_.on("CascadeGet c1").answer(0, std::string(kSelected) + kGet);
  // A failed enrichment leaves its entry as listed, whatever it printed.
  tool_.on("CascadeGet c2").answer(1, kGet, "Error occurred.\n");
  HttpReply reply = http_.get("/api/softether/cascade/DEFAULT");
  ASSERT_EQ(200, reply.status) << reply.body;
  // The body is compared as text, so key order counts too. c1 gains destination_host,
  // destination_hub and username from its own CascadeGet. c2 lacks all three although its run
  // printed a full table, because that run exited with 1. Its error line serves as both raw_status
  // and status_text, while "Online (Established)" is translated.
  EXPECT_EQ(R"j({"success":true,"connections":[)j"
            R"j({"name":"c1","raw_status":"Online (Established)","status":"online",)j"
            R"j("status_text":"Онлайн (подключено)","status_color":"#10b981",)j"
            R"j("destination_server":"127.0.0.1","destination_host":"127.0.0.1",)j"
            R"j("destination_hub":"HUB2","username":"bob"},)j"
            R"j({"name":"c2",)j"
            R"j("raw_status":"Error 8: The specified Virtual Hub does not exist on the server.",)j"
            R"j("status":"error",)j"
            R"j("status_text":"Error 8: The specified Virtual Hub does not exist on the server.",)j"
            R"j("status_color":"#ef4444","destination_server":"127.0.0.1"}],"hub":"DEFAULT"})j",
            reply.body);
  // The comparison is by command and keeps their order: these three scripts of two commands each
  // make six commands.
  EXPECT_EQ(commands_of(Scripts{"Hub DEFAULT\nCascadeList\n", "Hub DEFAULT\nCascadeGet c1\n",
                                "Hub DEFAULT\nCascadeGet c2\n"}),
            tool_.commands());
}

TEST_F(CascadesHttpTest, FailedListIsAnErrorAndEnrichesNothing) {
  // The output is a complete list, so the exit code 1 is what makes the request fail. The single
  // script expected below shows that no CascadeGet followed, even though c1 and c2 could be read
  // from the text.
  tool_.on("CascadeList").answer(1, kList);
  HttpReply reply = http_.get("/api/softether/cascade/H-1");
  EXPECT_EQ(500, reply.status);
  EXPECT_EQ(commands_of(Scripts{"Hub H-1\nCascadeList\n"}), tool_.commands());

  // This scenario uses the same directory as tool_, so the next request meets its answers; tool_
  // itself would have led to the 500 seen above.
  ToolScenario missing(base_dir());
  missing.on_any().answer(8, tool_fixture("hub_select_missing"));
  reply = http_.get("/api/softether/cascade/NOHUB");
  EXPECT_EQ(404, reply.status);
  EXPECT_EQ("Хаб NOHUB не найден", reply.detail());
  // This comes last because the requests before it need a tool that starts. A tool that cannot be
  // started gives 503, apart from the 500 of a failed list and the 404 of a missing hub.
  tool_.make_unstartable();
  reply = http_.get("/api/softether/cascade/H-1");
  EXPECT_EQ(503, reply.status);
  EXPECT_EQ("Утилита vpncmd не найдена", reply.detail());
}

TEST_F(CascadesHttpTest, DetailMapsEveryTableLine) {
  // "CascadeGet c9" fits both this rule and the general one below. The 404 at the end of the test
  // depends on this one answering it.
  tool_.on("CascadeGet c9").answer(29, std::string(kSelected) + kNotFound);
  tool_.on("CascadeGet").answer(0, std::string(kSelected) + kGet);
  // Offline: the tool refuses the live status, which leaves it null.
  tool_.on("CascadeStatusGet")
      .answer(61, std::string(kSelected) +
                      "Error occurred. (Error code: 61)\nThe specified Cascade Connection is "
                      "offline.\n");
  HttpReply reply = http_.get("/api/softether/cascade/DEFAULT/c1");
  ASSERT_EQ(200, reply.status) << reply.body;
  // kGet has the port row twice, 443 and then 5555. The map keeps the place of the first and the
  // value of the last, so "5555" stands third. The heading row passes through as "Item":"Value",
  // while the dashed line adds nothing. policy_labels is empty because this output has no policy
  // rows.
  EXPECT_EQ(R"({"success":true,"details":{"Item":"Value","VPN Connection Setting Name":"c1",)"
            R"("Destination VPN Server Host Name":"127.0.0.1",)"
            R"("Destination VPN Server Port Number":"5555",)"
            R"("Destination VPN Server Virtual Hub Name":"HUB2",)"
            R"("Authentication Type":"Standard Password Authentication","User Name":"bob"},)"
            R"("policy_labels":{},"live":null})",
            reply.body);
  // The settings are read first and the live status second, in separate runs. The second exits
  // with 61, yet the request still answers 200.
  EXPECT_EQ(
      commands_of(Scripts{"Hub DEFAULT\nCascadeGet c1\n", "Hub DEFAULT\nCascadeStatusGet c1\n"}),
      tool_.commands());

  // The canned output names the hub DEFAULT, so the X in the expected message can come only from
  // the request path.
  reply = http_.get("/api/softether/cascade/X/c9");
  EXPECT_EQ(404, reply.status);
  EXPECT_EQ("Каскадное соединение c9 не найдено в хабе X", reply.detail());
}

// Online: the live status from the tool, beside the settings and the policies
// by value.
TEST_F(CascadesHttpTest, DetailOfAnOnlineConnection) {
  tool_.on("CascadeGet").answer(0, tool_fixture("cascade_get_online"));
  tool_.on("CascadeStatusGet")
      .succeed(std::string(kSelected) +
               "Item                  |Value\n-----+-----\n"
               "Session Status        |Connection Completed (Session Established)\n"
               "Outgoing Data Size    |1,024 bytes\n");
  const Json answer = http_.get("/api/softether/cascade/DEFAULT/link1").json();
  // A policy is split in two under one key: its value goes to details and its description to
  // policy_labels, so both lookups must use the short name DHCPFilter.
  EXPECT_EQ("No", answer["details"]["DHCPFilter"]);
  EXPECT_EQ("Filter DHCP Packets (IPv4)", answer["policy_labels"]["DHCPFilter"]);
  // The whole object is compared, so the heading row must not appear here, unlike in details,
  // where it is kept. Sizes stay text as printed, with the comma and the unit.
  EXPECT_EQ(Json({{"Session Status", "Connection Completed (Session Established)"},
                  {"Outgoing Data Size", "1,024 bytes"}}),
            answer["live"]);
}

TEST_F(CascadesHttpTest, CreatesThenSetsThePassword) {
  tool_.on("CascadeCreate").succeed(kSelected);
  tool_.on("CascadePasswordSet").succeed(kSelected);
  Json body = cascade_body();
  // Without a port the script below must carry 443 after the host.
  body.erase("port");
  // A tab, spaces and a no-break space surround the name. All are trimmed, which leaves /HUB:HUB2;
  // a space inside the name is refused instead, as RefusalsRunNothing shows.
  body["destination_hub"] = "\t HUB2\u00a0 ";
  HttpReply reply = http_.post("/api/softether/cascade", body);
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(R"({"success":true,"message":"Соединение c1 создано"})", reply.body);
  // The password is set by a second run, after the connection exists, and each run selects the hub
  // anew.
  EXPECT_EQ(
      commands_of(Scripts{"Hub DEFAULT\nCascadeCreate c1 /SERVER:vpn.example.org:443 /HUB:HUB2 "
                          "/USERNAME:bob\n\n",
                          "Hub DEFAULT\nCascadePasswordSet c1 /PASSWORD:pw1 /TYPE:standard\n\n"}),
      tool_.commands());
}

// A port is written in decimal when it is one; anything else runs nothing.
TEST_F(CascadesHttpTest, WritesThePortInDecimal) {
  tool_.on("CascadeCreate").succeed(kSelected);
  tool_.on("CascadePasswordSet").succeed(kSelected);
  tool_.on("CascadeSet").succeed(kSelected);
  // Both ends of the allowed range must be accepted.
  for (const char* port : {"1", "65535"}) {
    // Clearing at the start of each turn makes scripts().at(0) the CascadeCreate script of this
    // port and not of the one before.
    tool_.clear_runs();
    Json body = cascade_body();
    body["port"] = Json::parse(port);
    ASSERT_EQ(200, http_.post("/api/softether/cascade", body).status) << port;
    // The space after the port closes the match, so looking for 1 cannot be satisfied by a longer
    // number that begins with 1.
    EXPECT_NE(std::string::npos,
              tool_.scripts().at(0).find(std::string(" /SERVER:vpn.example.org:") + port + " "))
        << tool_.scripts().at(0);
  }
  // The accepted ports above did run the tool. Their runs must go, or the final check for no runs
  // would fail.
  tool_.clear_runs();
  // The values lie just outside the range, plus one far beyond it. The last is the largest signed
  // 64-bit number: cut to 16 bits it would become 65535, an allowed port, so the range must be
  // checked before any narrowing.
  for (const char* port : {"0", "-1", "65536", "9223372036854775807"}) {
    Json body = cascade_body();
    // Parsing keeps the value a JSON number. As a string it would be refused with 422 for its type
    // and never reach the range check.
    body["port"] = Json::parse(port);
    for (const char* method : {"POST", "PUT"}) {
      const std::string target = std::string(method) == "POST"
                                     ? "/api/softether/cascade"
                                     : "/api/softether/cascade/DEFAULT/c1";
      HttpReply reply = http_.request(method, target, body.dump());
      EXPECT_EQ(400, reply.status) << method << " " << port;
      EXPECT_EQ("Поле «Порт сервера назначения»: целое число от 1 до 65535", reply.detail())
          << method << " " << port;
    }
  }
  // One check covers all eight requests, four ports by two methods, so a single stray run fails
  // the test.
  EXPECT_TRUE(tool_.runs().empty());
}

TEST_F(CascadesHttpTest, FailedCreationStopsBeforeThePassword) {
  // Only the hub selection succeeded; the connection exists already.
  tool_.on("CascadeCreate").answer(59, tool_fixture("cascade_create_existing"));
  HttpReply reply = http_.post("/api/softether/cascade", cascade_body());
  EXPECT_EQ(409, reply.status);
  EXPECT_EQ("Каскадное соединение c1 уже существует в хабе DEFAULT", reply.detail());
  // A single script means that CascadePasswordSet was not tried.
  EXPECT_EQ(1u, tool_.scripts().size());

  // Without this the script of the first request would still be counted in the zero expected at
  // the end.
  tool_.clear_runs();
  tool_.make_unstartable();
  reply = http_.post("/api/softether/cascade", cascade_body());
  EXPECT_EQ(503, reply.status);
  EXPECT_EQ("Утилита vpncmd не найдена", reply.detail());
  EXPECT_EQ(0u, tool_.scripts().size());
}

// The connection then exists without its password: that is no success.
TEST_F(CascadesHttpTest, FailedPasswordRunFailsTheCreation) {
  tool_.on("CascadeCreate").succeed(kSelected);
  tool_.on("CascadePasswordSet").answer(29, std::string(kSelected) + kNotFound);
  HttpReply reply = http_.post("/api/softether/cascade", cascade_body());
  EXPECT_EQ(404, reply.status);
  EXPECT_EQ("Каскадное соединение c1 не найдено в хабе DEFAULT", reply.detail());
  // The password was part of the script that failed. The whole body is searched, not just the
  // detail, so it must not leak through any other field either.
  EXPECT_EQ(std::string::npos, reply.body.find("pw1")) << reply.body;
  // Two runs of two commands: Hub and CascadeCreate, then Hub and CascadePasswordSet. The
  // connection is not deleted again after the failure.
  EXPECT_EQ(4u, tool_.commands().size());
}

TEST_F(CascadesHttpTest, UpdatesWithThePathNames) {
  const std::string done = std::string(kSelected) + "The command completed successfully.\n" +
                           "The command completed successfully.\n";
  tool_.on("CascadeSet").succeed(done);
  tool_.on("CascadeUsernameSet").succeed();
  tool_.on("CascadePasswordSet").succeed();
  Json body = cascade_body();
  // The name and hub in the body differ from those in the path. The script expected below has c7
  // and H1, so the path decides and the body's values are ignored.
  body["name"] = "other";
  body["hub"] = "OTHER";
  body["destination_hub"] = " HUB3 ";
  HttpReply reply = http_.put("/api/softether/cascade/H1/c7", body);
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(R"({"success":true,"message":"Настройки c7 обновлены"})", reply.body);
  // Unlike creation, the update sends its three commands in one script after a single hub
  // selection. One transcript therefore has to be judged for all of them.
  EXPECT_EQ(commands_of(Scripts{"Hub H1\nCascadeSet c7 /SERVER:vpn.example.org:5555 /HUB:HUB3\n"
                                "CascadeUsernameSet c7 /USERNAME:bob\n"
                                "CascadePasswordSet c7 /PASSWORD:pw1 /TYPE:standard\n\n"}),
            tool_.commands());
}

// The tool goes on after a failed command: the markers of the others do not
// make the update done.
TEST_F(CascadesHttpTest, UpdateFailsWhenOneCommandFails) {
  tool_.on("CascadeSet")
      .answer(0, std::string(kSelected) + "The command completed successfully.\n" + kNotFound +
                     "The command completed successfully.\n");
  HttpReply reply = http_.put("/api/softether/cascade/DEFAULT/c1", cascade_body());
  // The run exits with 0, so the 404 has to come from error code 29 in the middle of the output.
  EXPECT_EQ(404, reply.status);
  // The tool's own words reach the client in tool_output, beside the translated detail.
  EXPECT_NE(std::string::npos,
            reply.json()["tool_output"].get<std::string>().find("Object not found."))
      << reply.body;
}

// One request that changes a connection, with the script and the message it leads to on success.
// The failure test reuses the rows but reads just method and target.
struct ConnectionChange {
  const char* method;
  const char* target;
  const char* script;
  const char* message;
};

// Every row acts on c1 in DEFAULT, which lets the failure test expect one and the same detail for
// all of them.
const ConnectionChange kConnectionChanges[] = {
    {"POST", "/api/softether/cascade/DEFAULT/c1/start", "Hub DEFAULT\nCascadeOnline c1\n",
     "Соединение переведено в онлайн-режим"},
    {"POST", "/api/softether/cascade/DEFAULT/c1/stop", "Hub DEFAULT\nCascadeOffline c1\n",
     "Соединение переведено в офлайн-режим"},
    {"DELETE", "/api/softether/cascade/DEFAULT/c1", "Hub DEFAULT\nCascadeDelete c1\n",
     "Соединение c1 удалено"},
};

TEST_F(CascadesHttpTest, StartsStopsAndDeletes) {
  tool_.on_any().succeed(kSelected);
  for (const ConnectionChange& change : kConnectionChanges) {
    // The commands of the previous row would otherwise be added to those compared for this one.
    tool_.clear_runs();
    HttpReply reply = http_.request(change.method, change.target);
    EXPECT_EQ(200, reply.status) << change.target << reply.body;
    EXPECT_EQ(Json({{"success", true}, {"message", change.message}}), reply.json());
    EXPECT_EQ(commands_of(Scripts{change.script}), tool_.commands());
  }
}

// The hub selection prints the marker of its own; the command after it failed.
TEST_F(CascadesHttpTest, ChangesOfAMissingConnectionFail) {
  tool_.on_any().answer(29, std::string(kSelected) + kNotFound);
  for (const ConnectionChange& change : kConnectionChanges) {
    HttpReply reply = http_.request(change.method, change.target);
    EXPECT_EQ(404, reply.status) << change.target;
    EXPECT_EQ("Каскадное соединение c1 не найдено в хабе DEFAULT", reply.detail()) << change.target;
  }
  // The tool is disabled after the loop, because the loop needs runs that start and then fail.
  tool_.make_unstartable();
  HttpReply reply = http_.post("/api/softether/cascade/DEFAULT/c1/start");
  EXPECT_EQ(503, reply.status);
  EXPECT_EQ("Утилита vpncmd не найдена", reply.detail());
}

// Every value refused, or a body that fails validation: nothing runs.
TEST_F(CascadesHttpTest, RefusalsRunNothing) {
  // Both helpers start from a valid body, so the one key they touch is the sole reason for a
  // refusal.
  auto with = [](const char* key, Json value) {
    Json body = cascade_body();
    body[key] = std::move(value);
    return body;
  };
  auto without = [](const char* key) {
    Json body = cascade_body();
    body.erase(key);
    return body;
  };
  // A missing key or a wrong JSON type gives 422; a string with a forbidden character gives 400.
  // In the paths %20 is a space, %0A a newline, %09 a tab and %22 a quote. Scripts hold one
  // command per line, so the host with a newline would otherwise add a CascadeDelete of its own.
  // The last row shows that PUT requires a name in the body although the path supplies the one
  // used.
  const std::vector<Refusal> refusals = {
      {"GET", "/api/softether/cascade/my%20hub", std::nullopt, 400},
      {"GET", "/api/softether/cascade/DEFAULT/c%0A1", std::nullopt, 400},
      {"GET", "/api/softether/cascade/DEF%22AULT/c1", std::nullopt, 400},
      {"POST", "/api/softether/cascade/DEFAULT/c%201/start", std::nullopt, 400},
      {"POST", "/api/softether/cascade/my%20hub/c1/stop", std::nullopt, 400},
      {"DELETE", "/api/softether/cascade/DEFAULT/c%091", std::nullopt, 400},
      {"POST", "/api/softether/cascade", with("hub", "my hub").dump(), 400},
      {"POST", "/api/softether/cascade", with("name", "c\"1").dump(), 400},
      {"POST", "/api/softether/cascade", with("host", "a\nCascadeDelete x").dump(), 400},
      {"POST", "/api/softether/cascade", with("destination_hub", "HUB 2").dump(), 400},
      {"POST", "/api/softether/cascade", with("username", "bo b").dump(), 400},
      {"POST", "/api/softether/cascade", with("password", "p w").dump(), 400},
      {"POST", "/api/softether/cascade", with("port", 4.5).dump(), 422},
      {"POST", "/api/softether/cascade", with("port", "443").dump(), 422},
      {"POST", "/api/softether/cascade", with("host", 7).dump(), 422},
      {"POST", "/api/softether/cascade", without("destination_hub").dump(), 422},
      {"POST", "/api/softether/cascade", without("password").dump(), 422},
      {"PUT", "/api/softether/cascade/DEFAULT/c%201", cascade_body().dump(), 400},
      {"PUT", "/api/softether/cascade/DEFAULT/c1", with("password", "p\u2028w").dump(), 400},
      {"PUT", "/api/softether/cascade/DEFAULT/c1", with("host", "h h").dump(), 400},
      {"PUT", "/api/softether/cascade/DEFAULT/c1", without("name").dump(), 422},
  };
  // Any command would succeed here, so the refusals must come from the checks before the tool and
  // not from the tool itself.
  tool_.on_any().succeed(kSelected);
  expect_refusals(http_, refusals);
  EXPECT_EQ(0u, tool_.runs().size());

  // client() is not signed in. The request and the body are valid, so 401 is due to the missing
  // session, and it too must come before any run.
  HttpReply reply = client().get("/api/softether/cascade/DEFAULT");
  EXPECT_EQ(401, reply.status);
  reply = client().post("/api/softether/cascade", cascade_body());
  EXPECT_EQ(401, reply.status);
  EXPECT_EQ(0u, tool_.runs().size());
}

}  // namespace
