// The server's own pages over HTTP with the stand-in tool: protocols and
// listeners, the certificate, configuration snapshots, logs and metrics.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "access/panel_sessions.h"
#include "core/settings.h"
#include "host/http_server.h"
#include "manage/server_logs.h"
#include "support/http_test_server.h"
#ifndef _WIN32
// Made with OpenSSL, which the Windows build does without.
#include "support/test_certificate.h"
#endif
#include "support/tool_fixture.h"
#include "support/tool_scenario.h"

namespace {

namespace fs = std::filesystem;

// What the tool prints for a command: `body`, and the success line when `ok`.
std::string prompted(const std::string& body, bool ok = true) {
  // With `ok` false the body gets one more line break and no success sentence, so an error text
  // that already ends in a line break is followed by a blank line.
  return body + (ok ? "The command completed successfully.\n\n" : "\n");
}

// The version decides which commands a test must expect afterwards: "5.01" leads the protocols
// page to ProtoOptionsGet and PortsUDPGet, "4.38" to OpenVpnGet and SstpGet.
std::string server_info(const std::string& version) {
  return prompted("Item|Value\n-----+-----\nVersion|Version " + version +
                  " Build 9674   (English)\nHost Name|vm\n");
}

// IPsec and OpenVPN are supported and SSTP is not, so both build tests can check a refused
// protocol beside the accepted ones. Neighbouring literals join without a separator, so "are "
// must keep its trailing space for the row to read "are Supported|Yes".
const std::string kCaps = prompted(
    "Item|Value\n----+----\n"
    "IPsec / L2TP / EtherIP / L2TPv3 Server Functions are "
    "Supported|Yes\n"
    "OpenVPN Server Function is Supported|Yes\n"
    "MS-SSTP VPN Server Function is Supported|No\n");

// The item names are padded up to the bar, as in a table with aligned columns, so the reader has
// to trim them. The five values come back one by one in the ipsec object that the 5.x test
// compares.
const std::string kIpsec = prompted(
    "Item|Value\n----+----\n"
    "L2TP over IPsec Server Function Enabled            |Yes\n"
    "Raw L2TP Server Function Enabled                   |No\n"
    "EtherIP / L2TPv3 over IPsec Server Function Enabled|No\n"
    "IPsec Pre-Shared Key String                        |vpnpsk123\n"
    "Name of Default Virtual Hub                        |OFFICE\n");

// Two lines matter to the tests: the password hash, which a restore must take from the running
// server, and ConfigRevision, which a diff counts apart. Tests edit copies by searching for
// "CURRENTHASH=" (12 characters) and "ConfigRevision 2" (16 characters), so a change to either
// text here must be followed in those replace calls.
const std::string kConfig =
    "# Software Configuration File\ndeclare root\n{\n"
    "\tdeclare ServerConfiguration\n\t{\n"
    "\t\tbyte HashedPassword CURRENTHASH=\n\t}\n"
    "\tuint ConfigRevision 2\n}\n";

// Each test makes its own ToolScenario on base_dir() instead of sharing a member, because several
// of them put a second scenario in place halfway through to change what the server answers.
class ServerFeaturesTest : public HttpServerTest {
 protected:
  // The restore test and the metrics tests rely on a panel that is already set up, so the password
  // is stored before the test body runs.
  void SetUp() override { store_password("secret"); }
  // Both are variables that outlive the fixture object, and tests assign to them. Left as they
  // are, a token would keep /metrics open to later tests that expect 404 without one, and a limit
  // of 2 would prune their automatic snapshots.
  void TearDown() override {
    METRICS_TOKEN.clear();
    SNAPSHOT_KEEP = 50;
  }

  // Runs whose script contains `part`.
  static std::vector<ToolRun> runs_with(const ToolScenario& tool, const std::string& part) {
    // The match is on the whole script, so a run counts once however often `part` occurs in it. A
    // `part` that ends in "\n" also pins the end of the command: "PortsUDPSet 443\n" would not
    // match "PortsUDPSet 443,1194\n".
    std::vector<ToolRun> found;
    for (const ToolRun& run : tool.runs())
      if (run.input.find(part) != std::string::npos) found.push_back(run);
    // The runs are copies, so they stay readable after the scenario's list is cleared.
    return found;
  }

  // This initializer runs while the fixture is being constructed, before SetUp stores the
  // password, so signing in must not depend on that password.
  HttpClient http_ = signed_in_client();
};

TEST_F(ServerFeaturesTest, ProtocolsOfA5xBuildComeFromProtoOptions) {
  ToolScenario tool(base_dir());
  // The version and the capabilities are asked for in a first script, since the commands of the
  // second depend on the build.
  tool.on_command("ServerInfoGet").answer(0, server_info("5.01"));
  tool.on_command("Caps").answer(0, kCaps);
  tool.on_command("IPsecGet").answer(0, kIpsec);
  // "True " carries a trailing space and must still be read as enabled. The table has two rows,
  // and both come back as options, with Enabled also lifted out as the switch.
  tool.on_command("ProtoOptionsGet OpenVPN")
      .answer(0, prompted("Name   |Type   |Value|Description\n-------+-------+-----+---\n"
                          "Enabled|Boolean|True |\nObfuscation|Boolean|False|It may help\n"));
  // A header without rows, together with the "No" in kCaps, must give an SSTP entry that holds
  // just supported: false, with no enabled or options.
  tool.on_command("ProtoOptionsGet SSTP").answer(0, prompted("Name|Type|Value|Description\n"));
  tool.on_command("PortsUDPGet")
      .answer(0, prompted("Item|Value\n----+----\nUDP ports|443, 992, 1194\n"));
  HttpReply reply = http_.get("/api/softether/protocols");
  ASSERT_EQ(200, reply.status) << reply.body;
  const Json answer = reply.json();
  EXPECT_EQ(Json({{"supported", true},
                  {"l2tp", true},
                  {"l2tp_raw", false},
                  {"etherip", false},
                  {"psk", "vpnpsk123"},
                  {"default_hub", "OFFICE"}}),
            answer["ipsec"]);
  EXPECT_EQ(true, answer["openvpn"]["enabled"]);
  EXPECT_EQ(2u, answer["openvpn"]["options"].size());
  EXPECT_EQ(Json({{"supported", false}}), answer["sstp"]);
  // The tool prints the ports as one text, "443, 992, 1194"; the answer holds them as a list of
  // numbers.
  EXPECT_EQ(Json({443, 992, 1194}), answer["udp_ports"]);
  // The second script asks about SSTP too, although the capabilities say it is not supported, and
  // its four commands share one script.
  EXPECT_EQ(commands_of({"ServerInfoGet\nCaps\n",
                         "IPsecGet\nProtoOptionsGet OpenVPN\nProtoOptionsGet SSTP\nPortsUDPGet\n"}),
            tool.commands());
}

// The server pages' reads and changes answer a failed run through the one
// failure table: a status that fits and a sentence, the tool's text apart
// in tool_output.
TEST_F(ServerFeaturesTest, FailedRunsAnswerTheMappedError) {
  // A null `body` means that the request goes out without one; it does not stand for a JSON null.
  struct Case {
    const char* method;
    const char* target;
    Json body;
  } cases[] = {
      {"GET", "/api/softether/protocols", nullptr},
      {"GET", "/api/softether/listeners", nullptr},
      {"GET", "/api/softether/server-cert", nullptr},
      {"GET", "/api/softether/logs", nullptr},
      {"GET", "/api/softether/logs/server_log%2Fvpn_20261221.log", nullptr},
      {"POST", "/api/softether/snapshots", Json{{"reason", "test"}}},
      {"POST", "/api/softether/listeners/8443/enable", nullptr},
  };
  // The scenario is made anew for every case, so each request meets a tool that fails from its
  // start.
  for (const Case& c : cases) {
    ToolScenario refused(base_dir());
    refused.fail_at_start(1, tool_fixture("connection_refused"));
    // The choice between no body and dumped JSON has to be spelled out: dumping a null Json would
    // send the four characters "null".
    HttpReply reply =
        http_.request(c.method, c.target,
                      c.body.is_null() ? std::nullopt : std::optional<std::string>(c.body.dump()));
    // The three parts of the answer are checked separately: the gateway status, the panel's own
    // sentence, and the tool's code 1 with its untouched text for whoever needs the details.
    EXPECT_EQ(502, reply.status) << c.target << reply.body;
    EXPECT_EQ("Нет связи с VPN-сервером: проверьте, что служба запущена", reply.detail())
        << c.target;
    EXPECT_EQ(1, reply.json()["error_code"]) << c.target;
    EXPECT_TRUE(reply.json()["tool_output"].get<std::string>().starts_with("Error occurred."))
        << c.target;
  }
  // Here the connection works and the command itself fails. Code 53 becomes 404, and the sentence
  // takes its port, 8443, from the request, since the tool's text does not name one.
  ToolScenario tool(base_dir());
  tool.on("ListenerDelete")
      .answer(53,
              prompted("Error occurred. (Error code: 53)\nSpecified listener not found.\n", false));
  HttpReply reply = http_.request("DELETE", "/api/softether/listeners/8443");
  EXPECT_EQ(404, reply.status);
  EXPECT_EQ("Порт TCP 8443 не найден на VPN-сервере", reply.detail());
}

TEST_F(ServerFeaturesTest, A4xBuildGetsTheOldCommands) {
  ToolScenario tool(base_dir());
  tool.on_command("ServerInfoGet").answer(0, server_info("4.38"));
  tool.on_command("Caps").answer(0, kCaps);
  tool.on_command("IPsecGet").answer(0, kIpsec);
  // On this build the one table holds both the switch and the UDP port, so a later change can
  // carry the port over.
  tool.on_command("OpenVpnGet")
      .answer(0, prompted("Item|Value\n----+----\n"
                          "OpenVPN Compatible Server Function Enabled|No\n"
                          "UDP Ports for OpenVPN Server Function|1194\n"));
  tool.on_command("SstpGet").succeed();
  tool.on("OpenVpnEnable").succeed();
  tool.on("ConfigGet").writes("snapshot.config", kConfig).succeed();
  HttpReply reply = http_.get("/api/softether/protocols");
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(false, reply.json()["openvpn"]["enabled"]);
  // The 4.x script has no PortsUDPGet, and null tells this apart from an empty list of ports.
  EXPECT_TRUE(reply.json()["udp_ports"].is_null());
  EXPECT_EQ(commands_of({"ServerInfoGet\nCaps\n", "IPsecGet\nOpenVpnGet\nSstpGet\n"}),
            tool.commands());

  // The scenario is not cleared after the GET, so the check below counts matching scripts and does
  // not compare the full list of commands.
  reply = http_.put("/api/softether/protocols/openvpn", {{"enabled", true}});
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ("OpenVPN включён", reply.json()["message"]);
  // The request names no ports. The command carries 1194, the same port that OpenVpnGet reports,
  // so enabling the function leaves the port as it was.
  EXPECT_EQ(1u, runs_with(tool, "OpenVpnEnable yes /PORTS:1194\n").size());
  // Not supported by this build.
  EXPECT_EQ(409, http_.put("/api/softether/protocols/sstp", {{"enabled", true}}).status);
  // A protocol the panel does not know is 404, while one it knows but this build lacks is the 409
  // above.
  EXPECT_EQ(404, http_.put("/api/softether/protocols/pptp", {{"enabled", true}}).status);
}

TEST_F(ServerFeaturesTest, IpsecChangeTakesASnapshotFirst) {
  ToolScenario tool(base_dir());
  // The script refers to the file by its bare name, so it lands in the directory of that run.
  tool.on("ConfigGet").writes("snapshot.config", kConfig).succeed();
  tool.on("IPsecEnable").succeed();
  // The switches arrive as JSON booleans and are written as yes or no; /L2TP:yes /L2TPRAW:no
  // /ETHERIP:no below follows from true, false, false.
  HttpReply reply = http_.put("/api/softether/protocols/ipsec", {{"l2tp", true},
                                                                 {"l2tp_raw", false},
                                                                 {"etherip", false},
                                                                 {"psk", "newpsk"},
                                                                 {"default_hub", "OFFICE"}});
  ASSERT_EQ(200, reply.status) << reply.body;
  // The hub is looked up first; the snapshot runs in a directory of its own.
  EXPECT_EQ("Hub OFFICE", tool.commands().front());
  // One change takes one snapshot. The trailing line break makes the match cover the complete
  // command.
  EXPECT_EQ(1u, runs_with(tool, "ConfigGet snapshot.config\n").size());
  EXPECT_EQ(
      1u,
      runs_with(tool,
                "IPsecEnable /L2TP:yes /L2TPRAW:no /ETHERIP:no /PSK:newpsk /DEFAULTHUB:OFFICE\n")
          .size());
  // The snapshot is stored with the reason given by the change itself, which is how the history
  // shows what it came before.
  const Json list = http_.get("/api/softether/snapshots").json()["snapshots"];
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("Перед изменением L2TP/IPsec", list[0]["reason"]);

  // The server would take a hub that does not exist and use DEFAULT instead.
  tool.clear_runs();
  // The rule is added to the scenario already in use, so the other commands keep their answers and
  // this hub alone is missing.
  tool.on_command("Hub GONE").answer(8, "Error occurred. (Error code: 8)\n\n");
  HttpReply missing = http_.put("/api/softether/protocols/ipsec",
                                {{"l2tp", true}, {"psk", "newpsk"}, {"default_hub", "GONE"}});
  EXPECT_EQ(404, missing.status);
  EXPECT_EQ("Хаб GONE не найден", missing.detail());
  // The lookup must be the one thing that ran: no ConfigGet and no IPsecEnable, so a mistyped hub
  // costs neither a snapshot nor a change.
  EXPECT_EQ(commands_of({"Hub GONE\n"}), tool.commands());

  tool.clear_runs();
  // In turn: a key with a space, an empty key, a key that starts like an option, a hub name that
  // does, and a hub name of 256 bytes, one past the limit of 255. The switches are left out of all
  // five bodies, and the answer is still 400 and not 422, so they are optional.
  for (const Json& body : {Json{{"psk", "a b"}, {"default_hub", "OFFICE"}},
                           Json{{"psk", ""}, {"default_hub", "OFFICE"}},
                           Json{{"psk", "/PASSWORD:x"}, {"default_hub", "OFFICE"}},
                           Json{{"psk", "k"}, {"default_hub", "/IN:x"}},
                           Json{{"psk", "k"}, {"default_hub", std::string(256, 'h')}}})
    EXPECT_EQ(400, http_.put("/api/softether/protocols/ipsec", body).status) << body;
  // The body type holds the switches to booleans.
  EXPECT_EQ(422, http_
                     .put("/api/softether/protocols/ipsec",
                          {{"psk", "k"}, {"default_hub", "OFFICE"}, {"l2tp", "yes"}})
                     .status);
  EXPECT_EQ(422, http_.put("/api/softether/protocols/openvpn", {{"enabled", "true"}}).status);
  // Both the 400s and the 422s have to come before the hub lookup and the snapshot, not just
  // before IPsecEnable.
  EXPECT_TRUE(tool.runs().empty());
}

// The server takes any key; Windows' own L2TP client takes at most nine ASCII
// characters, and no client types a key in other characters as the server
// stores it.
TEST_F(ServerFeaturesTest, IpsecKeysThatClientsCannotUseAreRefusedOrWarnedOf) {
  ToolScenario tool(base_dir());
  tool.on("ConfigGet").writes("snapshot.config", kConfig).succeed();
  tool.on_any().succeed();
  // Everything but the key stays the same between calls, so a different answer can be put down to
  // the key.
  const auto put = [&](const std::string& psk) {
    return http_.put("/api/softether/protocols/ipsec",
                     {{"l2tp", true}, {"psk", psk}, {"default_hub", "OFFICE"}});
  };
  // The key is four letters long, well under nine, so it is the alphabet that gets it refused and
  // not the length.
  HttpReply refused = put("ключ");
  EXPECT_EQ(400, refused.status);
  EXPECT_EQ(
      "Поле «Общий ключ (PSK)»: допускаются только латинские буквы, цифры и знаки ASCII — ключ "
      "с другими символами клиенты L2TP не смогут ввести",
      refused.detail());
  EXPECT_TRUE(tool.runs().empty());

  // A null `warning` means that none is expected. The nine characters of "123456789" sit on the
  // limit and pass silently; the ten of "1234567890" are accepted with a warning.
  const struct {
    std::string psk;
    Json warning;
  } cases[] = {
      {"123456789", nullptr},
      {"1234567890",
       "Общий ключ длиннее 9 символов: сервер его примет, но встроенный клиент L2TP в Windows с "
       "ним не подключится"},
      {"vpn", "Общий ключ «vpn» — ключ по умолчанию, его знает каждый: задайте свой"},
  };
  for (const auto& c : cases) {
    HttpReply reply = put(c.psk);
    ASSERT_EQ(200, reply.status) << c.psk << reply.body;
    // value() gives a null Json when the answer has no "warning" key, which makes the case without
    // a warning comparable in the same line.
    EXPECT_EQ(c.warning, reply.json().value("warning", Json())) << c.psk;
  }
  const std::vector<std::string> commands = tool.commands();
  // Three keys were accepted, so three commands are due: a warning does not hold a change back,
  // and the refused key adds none.
  EXPECT_EQ(3, std::count_if(commands.begin(), commands.end(), [](const std::string& command) {
              return command.starts_with("IPsecEnable ");
            }));
}

TEST_F(ServerFeaturesTest, UdpPortsAreValidatedIntegers) {
  ToolScenario tool(base_dir());
  tool.on("ConfigGet").writes("snapshot.config", kConfig).succeed();
  tool.on("PortsUDPSet").succeed();
  // 130 nines fit no 64-bit integer. Such a number is treated like 1.5, as a value of the wrong
  // type (422), while 65536 is an integer out of range (400).
  const std::string long_number(130, '9');
  // Values of the right type that a range or the count refuses are 400, a
  // list of anything but integers a mistake of type, 422.
  for (const auto& [ports, status] :
       std::initializer_list<std::pair<std::string, int>>{{"[]", 400},
                                                          {"[0]", 400},
                                                          {"[65536]", 400},
                                                          {"[443,443]", 400},
                                                          {"[\"443\"]", 422},
                                                          {"[1.5]", 422},
                                                          {"[" + long_number + "]", 422},
                                                          {"443", 422}}) {
    // The body is put together as text so that the long number reaches the server digit for digit.
    HttpReply reply = http_.request("PUT", "/api/softether/ports/udp", "{\"ports\":" + ports + "}");
    EXPECT_EQ(status, reply.status) << ports << " " << reply.body;
  }
  // None of the eight refusals may have taken a snapshot, so the list must be empty and not merely
  // free of PortsUDPSet.
  EXPECT_TRUE(tool.runs().empty());
  HttpReply reply = http_.put("/api/softether/ports/udp", {{"ports", {443, 1194}}});
  ASSERT_EQ(200, reply.status) << reply.body;
  // The snapshot's script comes earlier, so the change is the last one. The ports are joined by a
  // bare comma, since a space would split them into two words.
  EXPECT_EQ("PortsUDPSet 443,1194\n", tool.scripts().back());
}

TEST_F(ServerFeaturesTest, ListenersKeepThePanelsOwnPort) {
  ToolScenario tool(base_dir());
  // The panel's own port comes from the setting and not from a literal, so the table holds it
  // whatever the test run is configured with.
  tool.on("ListenerList")
      .answer(0, prompted("Port Number|Status\n-----------+---------\nTCP 443    |Listening\n"
                          "TCP 992    |Stopped\nTCP " +
                          SOFTETHER_PORT + "   |Listening\n"));
  tool.on("ListenerCreate").succeed();
  tool.on("ListenerDisable").succeed();
  tool.on("ListenerDelete").succeed();
  HttpReply reply = http_.get("/api/softether/listeners");
  ASSERT_EQ(200, reply.status) << reply.body;
  const Json listeners = reply.json()["listeners"];
  ASSERT_EQ(3u, listeners.size());
  // "Stopped" is kept as printed and also turned into enabled: false. Comparing the whole object
  // makes an added or lost key fail the test.
  EXPECT_EQ(Json({{"port", 992}, {"enabled", false}, {"status", "Stopped"}, {"panel", false}}),
            listeners[1]);
  EXPECT_EQ(true, listeners[2]["panel"]);
  EXPECT_TRUE(reply.json()["warning"].is_string());

  // The list request has left a run behind; it is cleared so that the refusals below can be
  // checked against an empty list.
  tool.clear_runs();
  const std::string own = "/api/softether/listeners/" + SOFTETHER_PORT;
  // The panel reaches the VPN server through this port, so disabling or deleting it would cut the
  // panel off. The refusal is 409, as the port itself is valid.
  EXPECT_EQ(409, http_.post(own + "/disable").status);
  EXPECT_EQ(409, http_.del(own).status);
  // Zero and 65536 sit just outside the range 1 to 65535, "0443x" begins like a number, and
  // "9999999999" does not fit 32 bits.
  for (const char* bad : {"0", "65536", "abc", "0443x", "9999999999"})
    EXPECT_EQ(400, http_.del(std::string("/api/softether/listeners/") + bad).status) << bad;
  EXPECT_EQ(400, http_.post("/api/softether/listeners", {{"port", 70000}}).status);
  // The tool crashes on a long number: only a JSON integer in range becomes
  // the digits of a script.
  EXPECT_EQ(400, http_.del("/api/softether/listeners/" + std::string(200, '4')).status);
  const std::string digits(200, '4');
  // In a body these are errors of type: a string, a fraction, a missing port, 200 bare digits, and
  // the same digits as a string. The 70000 above is an integer, so it gets 400 instead.
  for (const std::string& body :
       std::vector<std::string>{R"({"port":"443"})", R"({"port":443.5})", "{}",
                                R"({"port":)" + digits + "}", R"({"port":")" + digits + R"("})"})
    EXPECT_EQ(422, http_.request("POST", "/api/softether/listeners", body).status) << body;
  EXPECT_TRUE(tool.runs().empty());

  // The same port is created, disabled and deleted. The exact list below also shows that a
  // listener change reads no configuration for a snapshot.
  EXPECT_EQ(200, http_.post("/api/softether/listeners", {{"port", 8443}}).status);
  EXPECT_EQ(200, http_.post("/api/softether/listeners/8443/disable").status);
  EXPECT_EQ(200, http_.del("/api/softether/listeners/8443").status);
  EXPECT_EQ(
      commands_of({"ListenerCreate 8443\n", "ListenerDisable 8443\n", "ListenerDelete 8443\n"}),
      tool.commands());
}

#ifndef _WIN32
TEST_F(ServerFeaturesTest, CertificateIsReadFromAPrivateWorkingDirectory) {
  // Twenty days are left, which must already count as expiring soon.
  const TestCertificate cert = make_test_certificate("vpn.example.org", 20);
  ToolScenario tool(base_dir());
  tool.on("ServerCertGet").writes("server.cer", cert.cert_pem).succeed();
  HttpReply reply = http_.get("/api/softether/server-cert");
  ASSERT_EQ(200, reply.status) << reply.body;
  const Json answer = reply.json();
  EXPECT_EQ("CN=vpn.example.org", answer["certificate"]["subject"]);
  EXPECT_EQ("vpn.example.org", answer["certificate"]["common_name"]);
  // A SHA-256 digest has 32 bytes: 64 hexadecimal digits and 31 separators make 95 characters.
  EXPECT_EQ(95u, answer["certificate"]["sha256"].get<std::string>().size());
  EXPECT_EQ(true, answer["expires_soon"]);
  EXPECT_EQ("ServerCertGet server.cer\n", tool.scripts()[0]);
  // The run's record keeps the path, so it can be checked after the directory itself is gone.
  const fs::path cwd = tool.runs()[0].cwd;
  EXPECT_NE(base_dir(), cwd);
  EXPECT_FALSE(fs::exists(cwd)) << "the private directory is removed afterwards";

  // The tool claims success and writes nothing. The answer has to depend on the file and not on
  // the exit code alone, so this is a 500.
  ToolScenario silent(base_dir());
  silent.on("ServerCertGet").answer(0, "The command completed successfully.\n");
  EXPECT_EQ(500, http_.get("/api/softether/server-cert").status);
}

TEST_F(ServerFeaturesTest, ImportedCertificateIsCheckedBeforeTheTool) {
  const TestCertificate good = make_test_certificate("vpn.tarnwick.test", 365);
  // A valid pair of its own: its key is well formed and simply does not belong to `good`.
  const TestCertificate other = make_test_certificate("other", 365);
  ToolScenario tool(base_dir());
  tool.on("ConfigGet").writes("snapshot.config", kConfig).succeed();
  tool.on("ServerCertSet").succeed();
  // In turn: text that is not PEM, the key of another certificate, a private key inside the
  // certificate field, two keys in the key field, and no key at all. The last is 400 as well, so a
  // missing key is judged together with the certificate and not by the body type.
  for (const Json& body :
       {Json{{"certificate", "not pem"}, {"private_key", good.key_pem}},
        Json{{"certificate", good.cert_pem}, {"private_key", other.key_pem}},
        Json{{"certificate", good.cert_pem + good.key_pem}, {"private_key", good.key_pem}},
        Json{{"certificate", good.cert_pem}, {"private_key", good.key_pem + good.key_pem}},
        Json{{"certificate", good.cert_pem}}})
    EXPECT_EQ(400, http_.post("/api/softether/server-cert", body).status);
  EXPECT_TRUE(tool.runs().empty());

  HttpReply reply = http_.post("/api/softether/server-cert",
                               {{"certificate", good.cert_pem}, {"private_key", good.key_pem}});
  ASSERT_EQ(200, reply.status) << reply.body;
  const std::vector<ToolRun> sets = runs_with(tool, "ServerCertSet");
  ASSERT_EQ(1u, sets.size());
  // The directory differs from run to run, so the expected command is built from the recorded one.
  const std::string dir = sets[0].cwd;
  EXPECT_EQ("ServerCertSet /LOADCERT:" + dir + "/server.cer /LOADKEY:" + dir + "/server.key\n",
            sets[0].input);
  // The contents were recorded with the run. Reading them from disk now would fail, since the key
  // must not outlive the run, as the check on `dir` shows.
  EXPECT_EQ(good.cert_pem, sets[0].cwd_files.at("server.cer"));
  EXPECT_EQ(good.key_pem, sets[0].cwd_files.at("server.key"));
  EXPECT_FALSE(fs::exists(dir));

  // A chain: the tool keeps only a file's first certificate, so it gets that
  // alone, and the answer says that the issuers are not served.
  const TestCertificate root =
      make_test_certificate("Root CA", 3650, 0, TestKey::kRsa, {nullptr, true});
  // Signed by `root`, so the two make a chain; the upload below puts the server's own certificate
  // first and its issuer after it.
  const TestCertificate issued =
      make_test_certificate("vpn.tarnwick.test", 365, 0, TestKey::kRsa, {&root});
  // With the earlier import cleared away, index 0 below is the chain's own ServerCertSet.
  tool.clear_runs();
  HttpReply chain = http_.post(
      "/api/softether/server-cert",
      {{"certificate", issued.cert_pem + root.cert_pem}, {"private_key", issued.key_pem}});
  ASSERT_EQ(200, chain.status) << chain.body;
  // The number counts the certificates after the first: two were sent, so it says 1.
  EXPECT_EQ(
      "Сертификат сервера заменён. Остальные сертификаты цепочки (1) VPN-сервер не хранит и "
      "клиентам не передаёт; панель впишет их в профили OpenVPN",
      chain.json()["message"]);
  EXPECT_EQ(issued.cert_pem, runs_with(tool, "ServerCertSet")[0].cwd_files.at("server.cer"));

  tool.on("ServerCertRegenerate").succeed();
  // The chain's runs are still on record, so the refusals are measured against this count and not
  // against an empty list.
  const std::size_t runs_before = tool.runs().size();
  // In turn: a space inside, a leading "/", a control character, 65 characters where 64 are
  // allowed, and an empty name. The name stands as a bare word in the script, so a space would end
  // it early.
  for (const std::string& name : {std::string("a b"), std::string("/PASSWORD:x"),
                                  std::string("\tx"), std::string(65, 'c'), std::string()})
    EXPECT_EQ(400,
              http_.post("/api/softether/server-cert/regenerate", {{"common_name", name}}).status)
        << name;
  EXPECT_EQ(
      "Поле «Общее имя (CN)»: не более 64 символов",
      http_.post("/api/softether/server-cert/regenerate", {{"common_name", std::string(65, 'c')}})
          .detail());
  // A number is a mistake of type and is answered 422 before the rules for names apply.
  EXPECT_EQ(422, http_.post("/api/softether/server-cert/regenerate", {{"common_name", 7}}).status);
  EXPECT_EQ(runs_before, tool.runs().size());
  EXPECT_EQ(
      200,
      http_.post("/api/softether/server-cert/regenerate", {{"common_name", "vpn.new"}}).status);
  // The snapshot's ConfigGet comes before the change, so the command is looked for in the last
  // script.
  EXPECT_EQ("ServerCertRegenerate vpn.new\n", tool.scripts().back());
}

// What the server would take without a word or refuse with a bare error
// code: an expired certificate and a key that is not RSA.
TEST_F(ServerFeaturesTest, CertificatesTheClientsOrTheServerRefuseAreNamed) {
  // Valid for 365 days from 400 days ago, so it ended 400 - 365 = 35 days ago, the number that
  // both answers below give.
  const TestCertificate expired = make_test_certificate("old.example.org", 365, -400);
  const TestCertificate ecdsa = make_test_certificate("ec.example.org", 365, 0, TestKey::kEcdsa);
  ToolScenario tool(base_dir());
  tool.on("ConfigGet").writes("snapshot.config", kConfig).succeed();
  tool.on("ServerCertSet").succeed();
  HttpReply old = http_.post("/api/softether/server-cert",
                             {{"certificate", expired.cert_pem}, {"private_key", expired.key_pem}});
  EXPECT_EQ(400, old.status);
  // The sentence goes on with a date in brackets that changes with the day of the test, so the
  // check stops at the bracket.
  EXPECT_TRUE(old.detail().starts_with("Срок действия сертификата истёк 35 дн. назад ("))
      << old.body;
  HttpReply ec = http_.post("/api/softether/server-cert",
                            {{"certificate", ecdsa.cert_pem}, {"private_key", ecdsa.key_pem}});
  EXPECT_EQ(400, ec.status);
  EXPECT_TRUE(ec.detail().starts_with("VPN-сервер принимает только сертификаты с ключом RSA"))
      << ec.body;
  // Neither certificate may get as far as the snapshot that comes before a change.
  EXPECT_TRUE(tool.runs().empty());

  // One the server has already is shown as expired.
  tool.on("ServerCertGet").writes("server.cer", expired.cert_pem).succeed();
  const Json answer = http_.get("/api/softether/server-cert").json();
  EXPECT_EQ(true, answer["certificate"]["expired"]);
  // Days past the end are counted below zero: the 35 of the import's sentence is -35 here, and
  // expires_soon stays true for a certificate that has already ended.
  EXPECT_EQ(-35, answer["certificate"]["days_left"]);
  EXPECT_EQ(true, answer["expires_soon"]);
}
#endif

TEST_F(ServerFeaturesTest, SnapshotsAreKeptPrivatelyListedDiffedAndPruned) {
  ToolScenario tool(base_dir());
  tool.on("ConfigGet").writes("snapshot.config", kConfig).succeed();
  // An empty object is enough: the reason falls back to the one for snapshots taken by hand.
  HttpReply reply = http_.post("/api/softether/snapshots", Json::object());
  ASSERT_EQ(200, reply.status) << reply.body;
  const std::string first = reply.json()["snapshot"]["id"];
  EXPECT_EQ("Вручную", reply.json()["snapshot"]["reason"]);
  // The size is the file's length in bytes, so the snapshot holds what the tool wrote, with
  // nothing added or cut.
  EXPECT_EQ(kConfig.size(), reply.json()["snapshot"]["size"]);

#ifndef _WIN32
  // Modes are POSIX's; Windows keeps access lists, which wine ignores.
  struct stat info {};
  // The stat calls are asserted, as the modes read after a failed one would be those of the zeroed
  // struct.
  ASSERT_EQ(0, ::stat((base_dir() / "snapshots").c_str(), &info));
  // The mask drops the file type bits and leaves the permissions: the owner alone may enter the
  // folder, and alone may read or write a snapshot.
  EXPECT_EQ(0700u, info.st_mode & 0777);
  ASSERT_EQ(0, ::stat((base_dir() / "snapshots" / (first + ".config")).c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
#endif

  std::string changed = kConfig;
  changed.replace(changed.find("ConfigRevision 2"), 16, "ConfigRevision 3");
  // From here on this scenario answers in place of `tool`, as if the server had saved its
  // configuration once more.
  ToolScenario later(base_dir());
  later.on("ConfigGet").writes("snapshot.config", changed).succeed();
  const std::string second =
      http_.post("/api/softether/snapshots", {{"reason", "после правки"}}).json()["snapshot"]["id"];

  // ConfigRevision changes with every save: left out unless all are asked for.
  reply = http_.get("/api/softether/snapshots/" + first + "/diff/" + second);
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(0, reply.json()["added"]);
  EXPECT_EQ(0, reply.json()["removed"]);
  // One changed line makes two entries, the old ConfigRevision line removed and the new one added,
  // which are counted here and not under added or removed.
  EXPECT_EQ(2, reply.json()["counters"]);
  bool seen_removed = false;
  const Json diff = reply.json();
  // `lines` is the view without counters, so it may show no removal; the old revision line has to
  // turn up in `all_lines`.
  for (const Json& line : diff["lines"]) EXPECT_NE("-", line["op"]) << reply.body;
  for (const Json& line : diff["all_lines"])
    if (line["op"] == "-" && line["text"] == "\tuint ConfigRevision 2") seen_removed = true;
  EXPECT_TRUE(seen_removed) << reply.body;
  // "current" is read from the server with a fresh ConfigGet, which still gives the text of the
  // second snapshot, so nothing differs.
  EXPECT_EQ(0, http_.get("/api/softether/snapshots/" + second + "/diff/current").json()["added"]);

  EXPECT_EQ(kConfig, http_.get("/api/softether/snapshots/" + first).json()["content"]);
  // An id of the right form that does not exist, a word that is no id, and an encoded "../etc" get
  // the same 404.
  for (const char* bad : {"20261221-000000-000000", "x", "%2E%2E%2Fetc"})
    EXPECT_EQ(404, http_.get(std::string("/api/softether/snapshots/") + bad).status) << bad;
  // This client has not signed in. The id does exist, so the 401 comes from the missing session.
  EXPECT_EQ(401, client().get("/api/softether/snapshots/" + first).status);

  // Snapshots taken by hand stay until deleted.
  SNAPSHOT_KEEP = 2;
  // The third manual snapshot goes past the limit of 2, and all three must still be listed.
  http_.post("/api/softether/snapshots", Json::object());
  EXPECT_EQ(3u, http_.get("/api/softether/snapshots").json()["snapshots"].size());
  reply = http_.del("/api/softether/snapshots/" + first);
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(404, http_.get("/api/softether/snapshots/" + first).status);
  // Deleting again is answered 404 and not repeated as a success, so the first delete did remove
  // the entry.
  EXPECT_EQ(404, http_.del("/api/softether/snapshots/" + first).status);
  const Json list = http_.get("/api/softether/snapshots").json()["snapshots"];
  ASSERT_EQ(2u, list.size());
  // The list runs from newest to oldest. With the first snapshot gone, the second is the older of
  // the two left and stands at index 1.
  EXPECT_EQ(second, list[1]["id"]);
  // It was taken with a reason of its own and still counts as manual, so the mark does not depend
  // on the default text.
  EXPECT_EQ(true, list[1]["manual"]);
}

TEST_F(ServerFeaturesTest, AutomaticSnapshotsArePrunedAmongThemselves) {
  ToolScenario tool(base_dir());
  tool.on("ConfigGet").writes("snapshot.config", kConfig).succeed();
  tool.on("PortsUDPSet").succeed();
  const std::string manual =
      http_.post("/api/softether/snapshots", Json::object()).json()["snapshot"]["id"];
  // Lowered after the manual snapshot was taken, so that one is the oldest entry and the first to
  // go if the limit made no difference between kinds.
  SNAPSHOT_KEEP = 2;
  // Each change takes one automatic snapshot: three in all, one more than the limit keeps.
  for (int port : {500, 501, 502})
    ASSERT_EQ(200, http_.put("/api/softether/ports/udp", {{"ports", {port}}}).status);
  const Json list = http_.get("/api/softether/snapshots").json()["snapshots"];
  // Two automatic snapshots and the manual one are left. Were the manual one counted against the
  // limit, there would be two entries.
  ASSERT_EQ(3u, list.size()) << list;
  EXPECT_EQ(false, list[0]["manual"]);
  EXPECT_EQ(false, list[1]["manual"]);
  EXPECT_EQ(manual, list[2]["id"]);
}

TEST_F(ServerFeaturesTest, AChangeTheServerRefusesLeavesNoSnapshot) {
  ToolScenario tool(base_dir());
  tool.on("ConfigGet").writes("snapshot.config", kConfig).succeed();
  // The ConfigGet above succeeds and the change itself fails, so a snapshot exists by the time the
  // refusal is known.
  tool.on("PortsUDPSet").answer(9, "Error occurred. (Error code: 9)\n\n");
  tool.on("ServerCertRegenerate").answer(9, "Error occurred. (Error code: 9)\n\n");
  // Any status but 200 will do here; what this test pins down is the state left behind.
  EXPECT_NE(200, http_.put("/api/softether/ports/udp", {{"ports", {500}}}).status);
  EXPECT_NE(200,
            http_.post("/api/softether/server-cert/regenerate", {{"common_name", "vpn"}}).status);
  // The snapshot was taken, the change refused: nothing is left of either.
  EXPECT_EQ(2u, runs_with(tool, "ConfigGet snapshot.config\n").size());
  EXPECT_TRUE(http_.get("/api/softether/snapshots").json()["snapshots"].empty());
}

TEST_F(ServerFeaturesTest, RestoreLoadsTheSnapshotKeepingTheAdminPassword) {
  // The older configuration differs in the hash and in the revision. A restore has to bring the
  // revision back and must not bring back the hash.
  std::string old = kConfig;
  old.replace(old.find("CURRENTHASH="), 12, "OLDHASH=");
  old.replace(old.find("ConfigRevision 2"), 16, "ConfigRevision 1");
  ToolScenario tool(base_dir());
  tool.on("ConfigGet").writes("snapshot.config", old).succeed();
  const std::string id =
      http_.post("/api/softether/snapshots", Json::object()).json()["snapshot"]["id"];

  // Replaces the scenario that made the snapshot: from now on the server's own configuration holds
  // CURRENTHASH, and ConfigSet is accepted.
  ToolScenario now(base_dir());
  now.on("ConfigGet").writes("snapshot.config", kConfig).succeed();
  now.on("ConfigSet").succeed();
  now.on("ServerStatusGet").answer(0, prompted("Item|Value\n"));
  const std::string path = "/api/softether/snapshots/" + id + "/restore";
  // The confirmation is a fixed word, so a plain "yes" is refused. The next request has the right
  // word and an unknown id, so its 404 is about the snapshot.
  EXPECT_EQ(400, http_.post(path, {{"confirm", "да"}}).status);
  EXPECT_EQ(404, http_
                     .post("/api/softether/snapshots/20200101-000000-000000/restore",
                           {{"confirm", "ВОССТАНОВИТЬ"}})
                     .status);
  EXPECT_TRUE(now.runs().empty());

  HttpReply reply = http_.post(path, {{"confirm", "ВОССТАНОВИТЬ"}});
  ASSERT_EQ(200, reply.status) << reply.body;
  const std::vector<ToolRun> sets = runs_with(now, "ConfigSet");
  ASSERT_EQ(1u, sets.size());
  EXPECT_EQ("ConfigSet snapshot.config\n", sets[0].input);
  // What is loaded is the old text, revision 1 included, with the hash of the running server in
  // it. The administrator's present password thus goes on working after the restore.
  std::string expected = old;
  expected.replace(expected.find("OLDHASH="), 8, "CURRENTHASH=");
  EXPECT_EQ(expected, sets[0].cwd_files.at("snapshot.config"));
  // The snapshot in the answer is not the one restored but a new one, taken just before, so that
  // the restore can be undone.
  EXPECT_EQ("Перед восстановлением снимка " + id, reply.json()["snapshot"]["reason"]);

  // A file in the history that is no configuration is never loaded.
  const std::string broken = "20200101-000000-000001";
  // Both files of an entry are written, so it is found in the history. Each stream is a temporary
  // that closes at the end of its statement, so the data is on disk before the request.
  std::ofstream(base_dir() / "snapshots" / (broken + ".config")) << "garbage\n";
  std::ofstream(base_dir() / "snapshots" / (broken + ".json")) << R"({"id":")" << broken << R"("})";
  now.clear_runs();
  // The answer is 400 where an unknown id gets 404: the entry was found and its contents were
  // turned down.
  EXPECT_EQ(
      400,
      http_.post("/api/softether/snapshots/" + broken + "/restore", {{"confirm", "ВОССТАНОВИТЬ"}})
          .status);
  EXPECT_TRUE(now.runs().empty());
}

// Dashed rows separate the entries. The security logs are listed oldest first, sizes come in Bytes
// and KBytes, and just the first entry has a time, so a reader must cope with a missing "Updated
// on" row.
const std::string kLogList = prompted(
    "Item         |Value\n-------------+------\n"
    "Log File Name|security_log/OFFICE/sec_20261220.log\n"
    "File Size    |782 Bytes\nUpdated on   |2026-12-20 02:36:10\n"
    "-------------+------\n"
    "Log File Name|security_log/OFFICE/sec_20261221.log\n"
    "File Size    |3.94 KBytes\n"
    "-------------+------\n"
    "Log File Name|server_log/vpn_20261221.log\n"
    "File Size    |21.02 KBytes\n");
const std::string kSyslogOff = prompted(
    "Item|Value\n----+----\nSet the Use of syslog Send Function|Disable Syslog Send Function\n");

// Two sessions begin here and neither ends in this file. The user is named in one line and the
// session in the next, and the connection id (CID-6, CID-7) is what ties them together.
const std::string kSecurityOld =
    "2026-12-20 23:50:00.000 Connection \"CID-6\": Successfully authenticated as user "
    "\"cascadeuser\".\n"
    "2026-12-20 23:50:00.001 Connection \"CID-6\": The new session \"SID-CASCADEUSER-2\" has been "
    "created. (IP address: 127.0.0.1, Port number: 54306, Physical underlying protocol: "
    "\"Standard TCP/IP (IPv4)\")\n"
    "2026-12-20 23:55:00.000 Connection \"CID-7\": Successfully authenticated as user \"petr\".\n"
    "2026-12-20 23:55:00.001 Connection \"CID-7\": The new session \"SID-PETR-4\" has been "
    "created. (IP address: 10.0.0.7, Port number: 2000, Physical underlying protocol: \"x\")\n";
// The server started again at 01:00, after petr's session began and before
// ivan's: petr's ended with the restart, ivan's is still open.
const std::string kStartedAfterPetr = prompted(
    "Item|Value\n----+----\nServer Started at|2026-12-21 (Mon) 01:00:00\n"
    "Current Time|2026-12-21 03:00:00.120\n");
// The end of SID-CASCADEUSER-2, which began in the older file, opens this one, so a history made
// from a single day's file would miss either its start or its end.
const std::string kSecurityNew =
    "2026-12-21 02:51:17.282 Session \"SID-CASCADEUSER-2\": The session has been terminated. The "
    "statistical information is as follows: Total outgoing data size: 289887 bytes, Total "
    "incoming data size: 260029 bytes.\n"
    "2026-12-21 02:52:00.000 Connection \"CID-9\": Successfully authenticated as user \"ivan\".\n"
    "2026-12-21 02:52:00.001 Connection \"CID-9\": The new session \"SID-IVAN-3\" has been "
    "created. (IP address: 10.0.0.5, Port number: 1000, Physical underlying protocol: \"x\")\n";

TEST_F(ServerFeaturesTest, SecurityLogBecomesConnectionHistory) {
  ToolScenario tool(base_dir());
  tool.on_command("Hub OFFICE").succeed();
  tool.on_command("LogFileList").answer(0, kLogList);
  tool.on_command("SyslogGet").answer(0, kSyslogOff);
  tool.on_command("ServerStatusGet").answer(0, kStartedAfterPetr);
  // The names match the /SAVEPATH values checked below: 0.log is the newest file and 1.log the one
  // before it. Swapping them would put the end of a session ahead of its start.
  tool.on("LogFileGet").writes("0.log", kSecurityNew).writes("1.log", kSecurityOld).succeed();
  HttpReply reply = http_.get("/api/softether/hubs/OFFICE/security-log");
  ASSERT_EQ(200, reply.status) << reply.body;
  const Json answer = reply.json();
  EXPECT_EQ("security_log/OFFICE/sec_20261221.log", answer["file"]);
  // The raw lines are those of the newest file alone, which has three; the connections are
  // gathered from both files.
  EXPECT_EQ(3u, answer["lines"].size());
  ASSERT_EQ(3u, answer["connections"].size()) << reply.body;
  // The user comes from the CID-6 line, the address and port from the line that created the
  // session, the end and the byte counts from the termination. Times lose their fraction, so
  // 02:51:17.282 reads 02:51:17.
  EXPECT_EQ(Json({{"session", "SID-CASCADEUSER-2"},
                  {"user", "cascadeuser"},
                  {"client_address", "127.0.0.1"},
                  {"client_port", 54306},
                  {"start", "2026-12-20 23:50:00"},
                  {"end", "2026-12-21 02:51:17"},
                  {"bytes_out", 289887},
                  {"bytes_in", 260029},
                  {"interrupted", false}}),
            answer["connections"][2]);
  // Neither open session has an end; only the one from before the restart
  // was ended by it.
  EXPECT_EQ("SID-PETR-4", answer["connections"][1]["session"]);
  EXPECT_TRUE(answer["connections"][1]["end"].is_null());
  // The server started at 01:00 on the 21st. This session began at 23:55 the evening before and
  // has no end, so the restart cut it off; the one at index 0 began at 02:52, after the restart,
  // and may still be running.
  EXPECT_EQ(true, answer["connections"][1]["interrupted"]);
  EXPECT_EQ("SID-IVAN-3", answer["connections"][0]["session"]);
  EXPECT_TRUE(answer["connections"][0]["end"].is_null());
  EXPECT_EQ(false, answer["connections"][0]["interrupted"]);
  EXPECT_EQ(false, answer["syslog"]["enabled"]);
  // The hub is selected first in the same script, and the server's start time is fetched along
  // with the list, as `interrupted` cannot be worked out without it.
  EXPECT_EQ("Hub OFFICE\nLogFileList\nSyslogGet\nServerStatusGet\n", tool.scripts()[0]);
  EXPECT_EQ(
      "LogFileGet security_log/OFFICE/sec_20261221.log /SAVEPATH:0.log\n"
      "LogFileGet security_log/OFFICE/sec_20261220.log /SAVEPATH:1.log\n",
      tool.scripts()[1]);

  // The log has "ivan" in small letters, so the user's name is compared without regard to case.
  reply = http_.get("/api/softether/hubs/OFFICE/users/IVAN/connections");
  ASSERT_EQ(1u, reply.json()["connections"].size()) << reply.body;
  EXPECT_EQ("SID-IVAN-3", reply.json()["connections"][0]["session"]);
  reply = http_.get("/api/softether/hubs/OFFICE/users/petr/connections");
  ASSERT_EQ(1u, reply.json()["connections"].size()) << reply.body;
  EXPECT_EQ(true, reply.json()["connections"][0]["interrupted"]);
}

TEST_F(ServerFeaturesTest, LogFilesAreListedAndFetchedByCheckedNames) {
  ToolScenario tool(base_dir());
  tool.on_command("LogFileList").answer(0, kLogList);
  tool.on_command("SyslogGet")
      .answer(0, prompted("Item|Value\n----+----\nSet the Use of syslog Send "
                          "Function|Send Server, Virtual Hub Security, and Packet Logs "
                          "by Syslog\nsyslog Server Host Name|127.0.0.1\n"));
  tool.on("LogFileGet").writes("download.log", "line one\n").succeed();
  HttpReply reply = http_.get("/api/softether/logs");
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(3u, reply.json()["files"].size());
  // The size is a number and the time ISO with the server's offset, as
  // everywhere else.
  const Json first = reply.json()["files"][0];
  EXPECT_EQ("security_log/OFFICE/sec_20261220.log", first["name"]);
  EXPECT_EQ(782, first["size"]);
  // The offset after the time depends on the machine's time zone, so the check stops before it.
  EXPECT_TRUE(first["updated"].get<std::string>().starts_with("2026-12-20T02:36:10")) << first;
  EXPECT_EQ(true, reply.json()["syslog"]["enabled"]);
  EXPECT_TRUE(reply.json()["syslog"]["message"].is_string());

  tool.clear_runs();
  // These try a way out of the folder, a way out from inside a known one, an absolute path, a
  // space, a folder that is no log folder, and another extension. The slashes are encoded, so the
  // whole name arrives as one path segment.
  for (const char* bad : {"..%2Fx.log", "server_log%2F..%2F..%2Fetc.log", "%2Fetc%2Fpasswd",
                          "server_log%2Fa%20b.log", "other%2Fx.log", "server_log%2Fx.txt"})
    EXPECT_EQ(400, http_.get(std::string("/api/softether/logs/") + bad).status) << bad;
  // Even LogFileList must not run for such a name: the form is judged before the server is asked.
  EXPECT_TRUE(tool.runs().empty());
  reply = http_.get("/api/softether/logs/server_log%2Fvpn_20261221.log");
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ("line one\n", reply.body);
  EXPECT_EQ("text/plain; charset=utf-8", reply.header("Content-Type"));
  // The download is named after the last part of the path, as a file name offered to a browser
  // should carry no folder.
  EXPECT_EQ("attachment; filename=\"vpn_20261221.log\"", reply.header("Content-Disposition"));
  // "line one" and its line break are nine bytes.
  EXPECT_EQ("9", reply.header("Content-Length"));
  EXPECT_EQ("no-store", reply.header("Cache-Control"));
  EXPECT_EQ("LogFileGet server_log/vpn_20261221.log /SAVEPATH:download.log\n", tool.scripts()[0]);

  // For a file it does not have the tool prints no error code: what the server
  // does not list is not found, a listed file that fails is the server's fault.
  ToolScenario missing(base_dir());
  // The list decides between the two answers below: vpn_20000101.log is not in it and gives 404,
  // vpn_20261221.log is in it and gives 500, though the tool's reply is the same for both.
  missing.on_command("LogFileList").answer(0, kLogList);
  missing.on_command("SyslogGet").answer(0, kSyslogOff);
  missing.on("LogFileGet").answer(23, tool_fixture("log_file_get_missing"));
  reply = http_.get("/api/softether/logs/server_log%2Fvpn_20000101.log");
  EXPECT_EQ(404, reply.status) << reply.body;
  EXPECT_EQ("Файл журнала server_log/vpn_20000101.log не найден", reply.detail());
  EXPECT_EQ(500, http_.get("/api/softether/logs/server_log%2Fvpn_20261221.log").status);
}

// A download holds its place from the tool's run to its last byte: while
// kMaxLogDownloads are being sent, one more is answered 503 at once.
TEST_F(ServerFeaturesTest, LogDownloadsUnderWayAreBounded) {
  ToolScenario tool(base_dir());
  // More than the loopback's buffers hold, so that a client that reads
  // nothing keeps its download under way.
  const int kLines = 400'000;
  // The line with its break is 64 bytes, so 400,000 of them make 25,600,000 bytes.
  const std::string line = "2026-12-21 10:00:00.000 a line of the server log, 64 bytes long\n";
  tool.on("LogFileGet").writes_repeated("download.log", line, kLines).succeed();
  // Written out by hand, because an ordinary client would read the answer to its end and so finish
  // the download. It needs a session of its own for the header.
  const std::string request =
      "GET /api/softether/logs/server_log%2Fvpn_20261221.log HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Authorization: Bearer " +
      create_session() + "\r\n\r\n";
  // Owning pointers keep the connections open while the list grows, and let one be closed later by
  // removing it.
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < kMaxLogDownloads; ++i) {
    held.push_back(std::make_unique<RawConnection>(port()));
    ASSERT_TRUE(held.back()->send(request));
    // Waiting for the first bytes makes sure that this download has its place before the next is
    // started. Without it the request for one too many could arrive while a place is still free.
    ASSERT_TRUE(held.back()->receives_data(std::chrono::seconds(60))) << i;
  }
  HttpReply busy = http_.get("/api/softether/logs/server_log%2Fvpn_20261221.log");
  EXPECT_EQ(503, busy.status);
  EXPECT_EQ("2", busy.header("Retry-After"));
  EXPECT_EQ("Уже идёт слишком много загрузок журналов, повторите попытку через несколько секунд",
            busy.detail());

  // A client that leaves gives its place back.
  held.pop_back();
  HttpReply whole;
  // The server learns of the departure some time later, so the request is repeated until it gets
  // through, for a minute at the longest. A 503 in between is expected.
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       whole.status != 200 && std::chrono::steady_clock::now() < deadline;) {
    whole = http_.get("/api/softether/logs/server_log%2Fvpn_20261221.log");
    if (whole.status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(200, whole.status) << whole.body;
  EXPECT_EQ(line.size() * kLines, whole.body.size());
  EXPECT_EQ(std::to_string(line.size() * kLines), whole.header("Content-Length"));
  // The size alone would also fit a body with wrong bytes at its end, so the last line is compared
  // as well.
  EXPECT_EQ(line, whole.body.substr(whole.body.size() - line.size()));
}

// A small reader of the Prometheus text format: every line a comment or
// "name{labels} value", and each sample's family declared by a TYPE line.
std::map<std::string, double> parse_prometheus(const std::string& text) {
  std::map<std::string, double> samples;
  // Filled while reading, so a TYPE line has to stand before the samples of its family, not just
  // somewhere in the text.
  std::set<std::string> types;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("# TYPE ")) {
      std::istringstream words(line.substr(7));
      std::string name, type;
      words >> name >> type;
      EXPECT_TRUE(type == "counter" || type == "gauge" || type == "histogram") << line;
      // The naming custom of Prometheus: a counter's name ends in "_total".
      if (type == "counter") {
        EXPECT_TRUE(name.ends_with("_total")) << line;
      }
      types.insert(name);
      continue;
    }
    // HELP lines and other comments are skipped together with blank ones, after the TYPE lines
    // have been taken out.
    if (line.starts_with("#") || line.empty()) continue;
    // Searched from the right, because a label's value may itself contain spaces while the
    // sample's value cannot.
    const std::size_t space = line.rfind(' ');
    // EXPECT and not ASSERT, since ASSERT returns without a value and so cannot stand in a
    // function that returns a map.
    EXPECT_NE(std::string::npos, space) << line;
    const std::string key = line.substr(0, space);
    // Without labels find() gives npos and substr keeps the whole key, so both forms of a sample
    // pass through here.
    std::string name = key.substr(0, key.find('{'));
    EXPECT_TRUE(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_0123456789") ==
                std::string::npos)
        << line;
    // The samples of a histogram carry a suffix that its TYPE line lacks: "x_bucket" belongs to
    // the family "x". A name declared as it stands is left alone, so a gauge called "x_count" is
    // not cut to "x".
    for (const char* suffix : {"_bucket", "_sum", "_count"})
      if (!types.contains(name) && name.ends_with(suffix))
        name = name.substr(0, name.size() - std::string(suffix).size());
    EXPECT_TRUE(types.contains(name)) << line;
    // The key keeps its labels, so two samples of one family are separate entries. A value that is
    // no number makes stod throw, which fails the test.
    samples[key] = std::stod(line.substr(space + 1));
  }
  return samples;
}

constexpr const char* kScrapeToken = "scrape-token-0123456789abcdef0123456789";

TEST_F(ServerFeaturesTest, MetricsNeedTheirTokenAndCostTwoRuns) {
  ToolScenario tool(base_dir());
  // Without a configured token the page does not exist at all; once one is set, a request that
  // lacks it gets 401.
  EXPECT_EQ(404, client().get("/metrics").status);
  METRICS_TOKEN = kScrapeToken;
  HttpClient scraper = client();
  EXPECT_EQ(401, scraper.get("/metrics").status);
  scraper.set_bearer("wrong-token-of-the-same-length-as-that-one");
  EXPECT_EQ(401, scraper.get("/metrics").status);
  // The 404 and both 401s must cost no run, or anyone could keep the tool busy without a token.
  EXPECT_TRUE(tool.runs().empty());

  // "1,000 bytes" has to be read as 1000, with the comma and the unit dropped; "35,058" further
  // down is the same case.
  tool.on_command("ServerStatusGet")
      .answer(0, prompted("Item|Value\n----+----\nNumber of Sessions|3\nNumber of Virtual Hubs|2\n"
                          "Incoming Unicast Total Size|1,000 bytes\n"));
  // The second hub is offline and has no rows for users or sessions, so figures may be missing
  // from an entry of the list.
  tool.on_command("HubList").answer(
      0, prompted("Item|Value\n----+----\nVirtual Hub Name|OFFICE\nStatus|Online\n"
                  "Users|1\nSessions|2\n----+----\nVirtual Hub Name|GONE\n"
                  "Status|Offline\n"));
  tool.on_command("Hub OFFICE")
      .answer(0, prompted("The Virtual Hub \"OFFICE\" has been selected.\n"));
  // The hub is in the list and can no longer be selected, as when it is deleted between the two
  // scripts.
  tool.on_command("Hub GONE").answer(8, "Error occurred. (Error code: 8)\n\n");
  tool.on_command("UserList")
      .answer(0, prompted("Item|Value\n----+----\nUser Name|ivan\nNum Logins|4\n"
                          "Transfer Bytes|35,058\n"));
  tool.on_command("CascadeList")
      .answer(0,
              prompted("Item|Value\n----+----\nSetting Name|to-hq\nStatus|Online (Established)\n"));
  tool.on_command("StatusGet")
      .answer(0, prompted("Item|Value\n----+----\nOutgoing Unicast Total Size|336 bytes\n"));
  // One ordinary request of the panel, made so that the request counter has a sample to look up
  // below.
  http_.get("/api/softether/snapshots");
  scraper.set_bearer(kScrapeToken);
  HttpReply reply = scraper.get("/metrics");
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_TRUE(reply.header("Content-Type").starts_with("text/plain; version=0.0.4"));
  const std::map<std::string, double> samples = parse_prometheus(reply.body);
  EXPECT_EQ(1, samples.at("tarnwick_vpn_up"));
  EXPECT_EQ(3, samples.at("tarnwick_vpn_sessions"));
  EXPECT_EQ(1000, samples.at("tarnwick_vpn_traffic_bytes_total{direction=\"in\"}"));
  EXPECT_EQ(2, samples.at("tarnwick_vpn_hub_sessions{hub=\"OFFICE\"}"));
  EXPECT_EQ(0, samples.at("tarnwick_vpn_hub_online{hub=\"GONE\"}"));
  EXPECT_EQ(35058,
            samples.at("tarnwick_vpn_user_traffic_bytes_total{hub=\"OFFICE\",user=\"ivan\"}"));
  EXPECT_EQ(4, samples.at("tarnwick_vpn_user_logins_total{hub=\"OFFICE\",user=\"ivan\"}"));
  EXPECT_EQ(1, samples.at("tarnwick_vpn_cascade_up{hub=\"OFFICE\",cascade=\"to-hq\"}"));
  EXPECT_EQ(336,
            samples.at("tarnwick_vpn_hub_traffic_bytes_total{hub=\"OFFICE\",direction=\"out\"}"));
  // The failed selection of GONE leaves its figures out, not OFFICE's twice.
  EXPECT_FALSE(samples.contains("tarnwick_vpn_user_logins_total{hub=\"GONE\",user=\"ivan\"}"));
  // A lower bound, since requests made earlier in the same process may be counted too.
  EXPECT_GE(samples.at("tarnwick_http_requests_total{route=\"/api/softether/snapshots\",method="
                       "\"GET\",status=\"200\"}"),
            1);
  EXPECT_GE(samples.at("tarnwick_tool_runs_total{result=\"ok\"}"), 1) << reply.body;
  // Each hub's readings stand apart; the failed selection of GONE ends its
  // own, and the second run serves every hub.
  EXPECT_EQ(commands_of({"ServerStatusGet\nHubList\n", "Hub OFFICE\nUserList\n",
                         "Hub OFFICE\nCascadeList\n", "Hub OFFICE\nStatusGet\n", "Hub GONE\n"}),
            tool.commands());
  // The number of runs is checked just for this setting; the list of commands above holds for any.
  if (VPNCMD_SESSIONS == 0) {
    EXPECT_EQ(2u, tool.runs().size());
  }

  // A tool that cannot start is reported inside the metrics, as tarnwick_vpn_up 0. The page must
  // still be in the text format, as the reader checks every line of it.
  tool.make_unstartable();
  EXPECT_EQ(0, parse_prometheus(scraper.get("/metrics").body).at("tarnwick_vpn_up"));
}

// A wrong token counts as a failed sign-in of the client, whatever its
// length: guessing the token waits as guessing the password does.
TEST_F(ServerFeaturesTest, WrongMetricsTokensMakeTheClientWait) {
  ToolScenario tool(base_dir());
  METRICS_TOKEN = kScrapeToken;
  const std::string token = kScrapeToken;
  HttpClient scraper = client();
  EXPECT_EQ(401, scraper.get("/metrics").status);
  // The token is 39 characters long, so the guesses have 1, 38, 40 and 39. The last differs in its
  // first character alone.
  for (const std::string& guess :
       {std::string("s"), token.substr(1), token + "0", "x" + token.substr(1)}) {
    scraper.set_bearer(guess);
    const HttpReply refused = scraper.get("/metrics");
    EXPECT_EQ(401, refused.status) << guess;
    EXPECT_EQ("Bearer", refused.header("WWW-Authenticate"));
  }
  // From here on the token is the right one, so the 429 is owed to the failures before it. The
  // wait holds for the client and is not lifted by a correct token.
  scraper.set_bearer(token);
  const HttpReply waiting = scraper.get("/metrics");
  EXPECT_EQ(429, waiting.status) << waiting.body;
  EXPECT_EQ("1", waiting.header("Retry-After"));
  // Neither the refused requests nor the waiting one may reach the tool.
  EXPECT_TRUE(tool.runs().empty());
}

}  // namespace
