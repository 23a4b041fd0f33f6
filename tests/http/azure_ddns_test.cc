// The VPN Azure and dynamic-DNS operations over HTTP with the stand-in tool:
// the scripts it gets, the two status readings and the runs of the
// availability test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "support/http_test_server.h"
#include "support/tool_fixture.h"
#include "support/tool_scenario.h"

namespace {

using Scripts = std::vector<std::string>;

constexpr const char* kAzureOn = R"(VPN Server>VpnAzureGetStatus
VpnAzureGetStatus command - Show the current status of VPN Azure function
Item                                               |Value
---------------------------------------------------+-------------
VPN Azure Function is Enabled                      |Yes
Connection to VPN Azure Cloud Server is Established|No
Hostname of this VPN Server on VPN Azure Service   |.vpnazure.net
The command completed successfully.

VPN Server>
)";

// The real layout, with a name and an address as the service would assign.
constexpr const char* kDdns = R"(VPN Server>DynamicDnsGetStatus
DynamicDnsGetStatus command - Show the Current Status of Dynamic DNS Function
Item                                    |Value
----------------------------------------+-----------------------
Assigned Dynamic DNS Hostname (Full)    |vpn1234.softether.net
Assigned Dynamic DNS Hostname (Hostname)|vpn1234
DNS Suffix                              |.softether.net
Global IPv4 Address                     |203.0.113.9
Global IPv6 Address                     |2001:db8::9
The command completed successfully.

VPN Server>
)";

constexpr const char* kSetFailed =
    "VPN Server>DynamicDnsSetHostname x\nDynamicDnsSetHostname command - Set the Dynamic DNS "
    "Hostname\nError occurred. (Error code: 1)\nConnection to the server failed.\nVPN Server>\n";

class AzureDdnsHttpTest : public HttpServerTest {
 protected:
  HttpReply check(const std::string& hostname) {
    return http_.post("/api/softether/ddns/check_hostname", {{"hostname", hostname}});
  }

  HttpClient http_ = signed_in_client();
  ToolScenario tool_{base_dir()};
};

TEST_F(AzureDdnsHttpTest, AzureStatusFromBothRuns) {
  tool_.on("VpnAzureGetStatus").answer(0, kAzureOn);
  tool_.on("DynamicDnsGetStatus").answer(0, kDdns);
  EXPECT_EQ(R"({"success":true,"enabled":true,"full_hostname":"vpn1234.vpnazure.net",)"
            R"("hostname":"vpn1234","status":"Enabled","connected":false})",
            http_.get("/api/softether/azure").body);
  EXPECT_EQ(commands_of(Scripts{"VpnAzureGetStatus\n", "DynamicDnsGetStatus\n"}), tool_.commands());
}

// A failed status read is an error, not "off"; a failed name read only
// leaves the name out.
TEST_F(AzureDdnsHttpTest, AzureStatusWithAFailedRun) {
  tool_.on("VpnAzureGetStatus").answer(1, kAzureOn);
  HttpReply reply = http_.get("/api/softether/azure");
  EXPECT_EQ(500, reply.status);
  EXPECT_EQ("VPN-сервер не выполнил команду", reply.detail());
  EXPECT_EQ(commands_of(Scripts{"VpnAzureGetStatus\n"}), tool_.commands());

  ToolScenario tool(base_dir());
  tool.on("VpnAzureGetStatus").answer(0, tool_fixture("vpn_azure_get_status_enabled"));
  tool.on("DynamicDnsGetStatus").answer(1, kDdns);
  EXPECT_EQ(R"({"success":true,"enabled":true,"full_hostname":"","hostname":"","status":"Enabled",)"
            R"("connected":false})",
            http_.get("/api/softether/azure").body);
  // A tool that cannot start is said so, not shown as a disabled service.
  tool.make_unstartable();
  reply = http_.get("/api/softether/azure");
  EXPECT_EQ(503, reply.status);
  EXPECT_EQ("Утилита vpncmd не найдена", reply.detail());
}

TEST_F(AzureDdnsHttpTest, SwitchesAzure) {
  tool_.on("VpnAzureSetEnable").succeed();
  HttpReply reply = http_.post("/api/softether/azure/enable");
  EXPECT_EQ(R"({"success":true,"message":"VPN Azure включён"})", reply.body);
  reply = http_.post("/api/softether/azure/disable");
  EXPECT_EQ(R"({"success":true,"message":"VPN Azure выключен"})", reply.body);
  EXPECT_EQ(commands_of(Scripts{"VpnAzureSetEnable yes\n", "VpnAzureSetEnable no\n"}),
            tool_.commands());
}

TEST_F(AzureDdnsHttpTest, FailedSwitchPassesTheDetailOn) {
  tool_.on("VpnAzureSetEnable yes").answer(1, std::string(300, 'z'));
  tool_.on("VpnAzureSetEnable no").answer(1, "", "Timeout");
  HttpReply reply = http_.post("/api/softether/azure/enable");
  EXPECT_EQ(500, reply.status);
  EXPECT_EQ("VPN-сервер не выполнил команду", reply.detail());
  EXPECT_EQ(std::string(300, 'z'), reply.json()["tool_output"]);
  reply = http_.post("/api/softether/azure/disable");
  EXPECT_EQ(500, reply.status);
  EXPECT_EQ("Timeout", reply.json()["tool_output"]);
}

TEST_F(AzureDdnsHttpTest, DdnsStatus) {
  tool_.on("DynamicDnsGetStatus").answer(0, kDdns);
  EXPECT_EQ(
      R"({"success":true,"enabled":true,"hostname":"vpn1234",)"
      R"("full_hostname":"vpn1234.softether.net","status":"Active","ip_address":"203.0.113.9",)"
      R"("ip_error":""})",
      http_.get("/api/softether/ddns").body);
  EXPECT_EQ(commands_of(Scripts{"DynamicDnsGetStatus\n"}), tool_.commands());
  // Without a way out, the address says why it is missing.
  ToolScenario offline(base_dir());
  offline.on("DynamicDnsGetStatus").answer(0, tool_fixture("dynamic_dns_get_status"));
  EXPECT_EQ("Нет связи с сервером DDNS", http_.get("/api/softether/ddns").json()["ip_error"]);
  offline.make_unstartable();
  EXPECT_EQ(503, http_.get("/api/softether/ddns").status);
}

TEST_F(AzureDdnsHttpTest, AvailabilityLengthComesFirst) {
  tool_.on_any().succeed(kDdns);
  const std::string refused =
      R"({"success":false,"available":false,"message":"Поле «Имя хоста»: от 3 до 31 символа, только латинские буквы, цифры и дефис"})";
  for (const std::string& name :
       {std::string(" ab "), std::string("a\""), std::string(32, 'n'), std::string("\t\n"),
        std::string(), std::string("a b"), std::string("ab\u2028c"), std::string("имя-хоста")})
    EXPECT_EQ(refused, check(name).body) << name;
  EXPECT_EQ(0u, tool_.runs().size());
}

TEST_F(AzureDdnsHttpTest, AvailabilityOfTheCurrentName) {
  tool_.on("DynamicDnsGetStatus").answer(0, kDdns);
  HttpReply reply = check(" vpn1234 ");
  EXPECT_EQ(R"({"success":true,"available":true,)"
            R"("message":"Это ваше текущее имя хоста: vpn1234.softether.net"})",
            reply.body);
  EXPECT_EQ(commands_of(Scripts{"DynamicDnsGetStatus\n"}), tool_.commands());
}

// A free name is found by assigning it; the current name is then assigned
// again.
TEST_F(AzureDdnsHttpTest, AvailabilityAssignsAndRestores) {
  tool_.on("DynamicDnsGetStatus").answer(0, kDdns);
  tool_.on("DynamicDnsSetHostname").succeed();
  EXPECT_EQ(R"({"success":true,"available":true,"message":"Имя VPN1234.softether.net свободно!"})",
            check("VPN1234").body);
  EXPECT_EQ(commands_of(Scripts{"DynamicDnsGetStatus\n", "DynamicDnsSetHostname VPN1234\n",
                                "DynamicDnsSetHostname vpn1234\n"}),
            tool_.commands());
}

TEST_F(AzureDdnsHttpTest, AvailabilityWithoutCurrentName) {
  // The status is read whatever its exit code; this one names nothing.
  tool_.on("DynamicDnsGetStatus").answer(1, "Assigned Dynamic DNS Hostname (Full)|(None)\n");
  tool_.on("DynamicDnsSetHostname").succeed();
  const std::string name = "vpn-" + std::string(27, 'x');
  EXPECT_EQ(R"({"success":true,"available":true,"message":"Имя )" + name +
                R"(.softether.net свободно!"})",
            check(name).body);
  EXPECT_EQ(commands_of(Scripts{"DynamicDnsGetStatus\n", "DynamicDnsSetHostname " + name + "\n"}),
            tool_.commands());
}

TEST_F(AzureDdnsHttpTest, AvailabilityReadsTheStatusOfAFailedRun) {
  tool_.on("DynamicDnsGetStatus").answer(1, kDdns);
  EXPECT_EQ(R"({"success":true,"available":true,)"
            R"("message":"Это ваше текущее имя хоста: vpn1234.softether.net"})",
            check("vpn1234").body);
}

// Taken is only what the tool calls taken; a service out of reach is said as
// such. Code 1 on a held session may also be the tool's own connection lost
// (which a fresh session would mend), so a held session that gives it is
// dropped and the command is tried once more on a fresh one.
TEST_F(AzureDdnsHttpTest, TakenOnlyWhenTheToolSaysSo) {
  tool_.on("DynamicDnsGetStatus").answer(0, kDdns);
  tool_.on("DynamicDnsSetHostname abc").answer(1, kSetFailed);
  tool_.on("DynamicDnsSetHostname used")
      .answer(1,
              "VPN Server>DynamicDnsSetHostname used\nError occurred. (Error code: 97)\n"
              "The specified hostname is already used by other user.\n");
  HttpReply reply = check("abc");
  EXPECT_EQ(502, reply.status);
  EXPECT_EQ("Нет связи с сервером DDNS", reply.detail());
  Scripts sent{"DynamicDnsGetStatus\n", "DynamicDnsSetHostname abc\n"};
  if (VPNCMD_SESSIONS > 0) sent.push_back("DynamicDnsSetHostname abc\n");
  EXPECT_EQ(commands_of(sent), tool_.commands());
  EXPECT_EQ(R"({"success":true,"available":false,"message":"Имя used.softether.net уже занято"})",
            check("used").body);
  tool_.make_unstartable();
  EXPECT_EQ(503, check("abc").status);
}

TEST_F(AzureDdnsHttpTest, Renames) {
  tool_.on("DynamicDnsSetHostname").succeed();
  HttpReply reply = http_.post("/api/softether/ddns/set_hostname",
                               {{"hostname", " my-vpn "}, {"enabled", false}});
  EXPECT_EQ(R"({"success":true,"message":"Имя DDNS изменено на my-vpn.softether.net",)"
            R"("full_hostname":"my-vpn.softether.net"})",
            reply.body);
  EXPECT_EQ(commands_of(Scripts{"DynamicDnsSetHostname my-vpn\n"}), tool_.commands());
}

TEST_F(AzureDdnsHttpTest, RenameFailures) {
  tool_.on("DynamicDnsSetHostname").answer(1, "Error occurred. (Error code: 31)\n");
  HttpReply reply = http_.post("/api/softether/ddns/set_hostname", {{"hostname", "taken"}});
  EXPECT_EQ(500, reply.status);
  EXPECT_EQ("VPN-сервер сообщил об ошибке 31", reply.detail());
  EXPECT_EQ("Error occurred. (Error code: 31)", reply.json()["tool_output"]);
  EXPECT_EQ(commands_of(Scripts{"DynamicDnsSetHostname taken\n"}), tool_.commands());

  // Out of range the tool would prompt and take the next line as the name;
  // other characters the DDNS service refuses only after a round trip.
  tool_.clear_runs();
  for (const std::string& name :
       {std::string("  "), std::string("ab"), std::string(32, 'a'), std::string("my_vpn"),
        std::string("vpn.office"), std::string("впн-офис")}) {
    const std::string rule =
        "Поле «Имя хоста»: от 3 до 31 символа, только латинские буквы, цифры и дефис";
    reply = http_.post("/api/softether/ddns/set_hostname", {{"hostname", name}});
    EXPECT_EQ(400, reply.status) << name;
    EXPECT_EQ(rule, reply.detail()) << name;
    reply = http_.post("/api/softether/ddns/check_hostname", {{"hostname", name}});
    EXPECT_EQ(rule, reply.json()["message"]) << name;
  }

  tool_.clear_runs();
  struct Refusal {
    Json body;
    int status;
  };
  const Refusal refusals[] = {
      {{{"hostname", "my vpn"}}, 400},
      {{{"hostname", "my\"vpn"}}, 400},
      {{{"hostname", "my\x7fvpn"}}, 400},
      {{{"hostname", "/PASSWORD:x"}}, 400},
      {Json::object(), 422},
      {{{"hostname", 12}}, 422},
      {{{"hostname", "abc"}, {"enabled", "yes"}}, 422},
  };
  // The check answers a name it refuses as one that is not available.
  for (const Refusal& refusal : refusals) {
    EXPECT_EQ(refusal.status, http_.post("/api/softether/ddns/set_hostname", refusal.body).status)
        << refusal.body.dump();
    const HttpReply checked = http_.post("/api/softether/ddns/check_hostname", refusal.body);
    if (refusal.status == 400)
      EXPECT_EQ(false, checked.json()["available"]) << refusal.body.dump();
    else
      EXPECT_EQ(refusal.status, checked.status) << refusal.body.dump();
  }
  EXPECT_EQ(401, client().post("/api/softether/ddns/set_hostname", {{"hostname", "abc"}}).status);
  EXPECT_EQ(0u, tool_.runs().size());
}

}  // namespace
