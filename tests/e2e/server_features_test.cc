// The server's own pages against the sandbox's real VPN server: protocols,
// listeners, the certificate, configuration history, connection history and
// metrics.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "core/settings.h"
#include "e2e/real_server.h"
#include "support/http_test_server.h"

namespace {

using std::chrono::steady_clock;

// Drives the panel's HTTP API against the real VPN server and checks that what a request changed
// is really there, by reading it back through the API or by running the server's own tool past the
// panel. SetUp signs client_ in with the shared test password, and a test that resets the server
// goes on with new clients. The server outlives each test, so the tests build their hub, user and
// link names from tag_ and put back or delete much of what they change. Tests that change the
// administrator password must end with kManageE2ePassword or with no password, the two states that
// sign_in_to_real_server handles without a restart.
class RealServerFeaturesTest : public HttpServerTest {
 protected:
  // An ASSERT inside the helper returns only from the helper. The macro passes the failure on, and
  // gtest then skips the test body instead of running it with a client that is not signed in.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(sign_in_to_real_server(client_)); }
  // METRICS_TOKEN is a global of this process. Clearing it here rather than at the end of the
  // metrics test also covers a body that returned early from an ASSERT.
  void TearDown() override { METRICS_TOKEN.clear(); }

  bool hub_listed(const std::string& name) const { return hub_listed(client_, name); }
  // Takes the client as a parameter for tests that have moved on from client_ to a newer session.
  static bool hub_listed(const HttpClient& signed_in, const std::string& name) {
    // The answer needs a name of its own: looping straight over a member of the temporary would
    // leave the loop reading a destroyed object.
    const Json answer = signed_in.get("/api/softether/hubs").json();
    for (const Json& hub : answer["hubs"])
      if (hub["name"] == name) return true;
    return false;
  }

  // Restores snapshot `id`, taken while the server had another administrator
  // password, through `signed_in`, the panel storing `password`: the restore
  // answers once the server has started anew, the panel's runs reach it with
  // `password`, and signing in with `password` still works. Afterwards the
  // server and the panel hold kManageE2ePassword again.
  void expect_restore_keeps(const HttpClient& signed_in, const std::string& id,
                            const std::string& password) {
    HttpReply reply = signed_in.post("/api/softether/snapshots/" + id + "/restore",
                                     {{"confirm", "ВОССТАНОВИТЬ"}});
    ASSERT_EQ(200, reply.status) << reply.body;
    EXPECT_EQ(true, reply.json()["restarted"]) << reply.body;
    // Sent at once, with no polling, so it passes only if the restore held back its answer until
    // the server could be reached again.
    reply = signed_in.get("/api/softether/hubs");
    EXPECT_EQ(200, reply.status) << reply.body;
    // Asks the server directly through the tool; the panel's word alone would not show which
    // password the server holds.
    EXPECT_TRUE(server_accepts(password));
    reply = client().post("/api/login", {{"password", password}});
    ASSERT_EQ(200, reply.status) << reply.body;
    HttpClient again = client();
    again.set_bearer(reply.json()["session"].get<std::string>());
    // The server is shared, so the usual password goes back. With another one left on it, the next
    // sign-in would have to restart the server fresh.
    reply = again.post("/api/system/change-password",
                       {{"current_password", password}, {"new_password", kManageE2ePassword}});
    ASSERT_EQ(200, reply.status) << reply.body;
  }

  HttpClient client_ = client();
  // The process id keeps names apart between runs that meet the same server. It is the same for
  // all tests of one process, so each test adds a prefix of its own, such as sf-snap- or
  // sf-reset-.
  const std::string tag_ = std::to_string(getpid());
};

TEST_F(RealServerFeaturesTest, OverviewGivesVersionHostAndUptime) {
  const Json answer = client_.get("/api/softether/status-info").json();
  ASSERT_EQ(true, answer["running"]) << answer.dump();
  EXPECT_NE("localhost", answer["server_name"]);
  EXPECT_TRUE(answer["server"]["version"].get<std::string>().starts_with("Version ")) << answer;
  EXPECT_TRUE(answer["server"]["uptime_seconds"].is_number()) << answer;
}

TEST_F(RealServerFeaturesTest, IpsecIsTurnedOnWithAKeyAndReadBack) {
  HttpReply reply = client_.put("/api/softether/protocols/ipsec", {{"l2tp", true},
                                                                   {"l2tp_raw", false},
                                                                   {"etherip", false},
                                                                   {"psk", "e2epsk" + tag_},
                                                                   {"default_hub", "DEFAULT"}});
  ASSERT_EQ(200, reply.status) << reply.body;
  reply = client_.get("/api/softether/protocols");
  ASSERT_EQ(200, reply.status) << reply.body;
  // A copy of the first reading. The openvpn and udp_ports checks further down look at this one,
  // not at the state after the second key is set.
  const Json answer = reply.json();
  EXPECT_EQ(true, answer["ipsec"]["l2tp"]) << reply.body;
  EXPECT_EQ("e2epsk" + tag_, answer["ipsec"]["psk"]);
  EXPECT_EQ("DEFAULT", answer["ipsec"]["default_hub"]);
  EXPECT_EQ(5, answer["build"]["major"]);
  // The server takes a key longer than Windows' client does: set, with a
  // warning.
  reply = client_.put("/api/softether/protocols/ipsec",
                      {{"l2tp", true}, {"psk", "longer-key-0123"}, {"default_hub", "DEFAULT"}});
  ASSERT_EQ(200, reply.status) << reply.body;
  // The warning comes beside status 200, and the next line shows that the 15-character key was
  // stored whole, not cut or dropped.
  EXPECT_TRUE(reply.json()["warning"].is_string()) << reply.body;
  EXPECT_EQ("longer-key-0123", client_.get("/api/softether/protocols").json()["ipsec"]["psk"]);
  EXPECT_TRUE(answer["openvpn"]["enabled"].is_boolean()) << reply.body;
  EXPECT_TRUE(answer["udp_ports"].is_array()) << reply.body;

  reply = client_.put("/api/softether/protocols/sstp", {{"enabled", false}});
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(false, client_.get("/api/softether/protocols").json()["sstp"]["enabled"]);
  client_.put("/api/softether/protocols/sstp", {{"enabled", true}});
  // Turns L2TP off again. The next test expects to read it as off after a refused request, which
  // would fail if it were still on from here.
  client_.put("/api/softether/protocols/ipsec",
              {{"l2tp", false}, {"psk", "vpn"}, {"default_hub", "DEFAULT"}});
}

TEST_F(RealServerFeaturesTest, IpsecRefusesADefaultHubThatDoesNotExist) {
  // The server itself would take it and fall back to DEFAULT.
  HttpReply reply = client_.put("/api/softether/protocols/ipsec",
                                {{"l2tp", true}, {"psk", "vpn"}, {"default_hub", "NOHUB" + tag_}});
  EXPECT_EQ(404, reply.status) << reply.body;
  EXPECT_EQ("Хаб NOHUB" + tag_ + " не найден", reply.detail());
  // The request asked for l2tp to be true, so reading false shows that the refusal came before
  // anything was applied.
  EXPECT_EQ(false, client_.get("/api/softether/protocols").json()["ipsec"]["l2tp"]);
}

TEST_F(RealServerFeaturesTest, ListenerIsAddedDisabledAndDeleted) {
  // Reads the list anew on each call, so every check sees the server's present state. A port that
  // is not listed gives null, which is how the deletion is recognised below.
  auto find = [&](int port) {
    const Json answer = client_.get("/api/softether/listeners").json();
    for (const Json& listener : answer["listeners"])
      if (listener["port"] == port) return listener;
    return Json(nullptr);
  };
  ASSERT_EQ(200, client_.post("/api/softether/listeners", {{"port", 18443}}).status);
  EXPECT_EQ(true, find(18443)["enabled"]);
  // Adding the same port twice must be reported as a conflict, not pass as a success that changed
  // nothing.
  HttpReply twice = client_.post("/api/softether/listeners", {{"port", 18443}});
  EXPECT_EQ(409, twice.status) << twice.body;
  EXPECT_EQ("Порт TCP 18443 уже добавлен на VPN-сервере", twice.detail());
  ASSERT_EQ(200, client_.post("/api/softether/listeners/18443/disable").status);
  // A disabled listener stays in the list as stopped; only the deletion below takes it out.
  EXPECT_EQ("Stopped", find(18443)["status"]);
  ASSERT_EQ(200, client_.del("/api/softether/listeners/18443").status);
  EXPECT_TRUE(find(18443).is_null());
  HttpReply gone = client_.del("/api/softether/listeners/18443");
  EXPECT_EQ(404, gone.status) << gone.body;
  EXPECT_EQ("Порт TCP 18443 не найден на VPN-сервере", gone.detail());
  // 5555 is the port through which the tool reaches the server. Stopping it would cut the panel
  // off from the server it manages, hence the 409.
  EXPECT_EQ(true, find(5555)["panel"]);
  EXPECT_EQ(409, client_.post("/api/softether/listeners/5555/disable").status);
}

TEST_F(RealServerFeaturesTest, CertificateIsRegeneratedAndReadBack) {
  // A name made from the process id cannot be mistaken for that of a certificate already on the
  // server.
  const std::string name = "vpn-" + tag_ + ".tarnwick.test";
  HttpReply reply = client_.post("/api/softether/server-cert/regenerate", {{"common_name", name}});
  ASSERT_EQ(200, reply.status) << reply.body;
  reply = client_.get("/api/softether/server-cert");
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(name, reply.json()["certificate"]["common_name"]) << reply.body;
  EXPECT_EQ(false, reply.json()["expires_soon"]);
}

TEST_F(RealServerFeaturesTest, SnapshotDiffAndRestoreUndoAChange) {
  const std::string hub = "sf-snap-" + tag_;
  HttpReply reply = client_.post("/api/softether/snapshots", Json::object());
  ASSERT_EQ(200, reply.status) << reply.body;
  // The snapshot has to be taken before the hub is created: the hub is the one change that the
  // diff must show and the restore must undo.
  const std::string id = reply.json()["snapshot"]["id"];

  ASSERT_EQ(200, client_.post("/api/softether/hubs", {{"name", hub}, {"password", "p"}}).status);
  reply = client_.get("/api/softether/snapshots/" + id + "/diff/current");
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_NE(std::string::npos, reply.body.find("declare " + hub)) << reply.body;

  reply =
      client_.post("/api/softether/snapshots/" + id + "/restore", {{"confirm", "ВОССТАНОВИТЬ"}});
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(true, reply.json()["restarted"]) << reply.body;
  // The panel still signs in: the admin password survived the restore.
  EXPECT_TRUE(server_accepts(kManageE2ePassword));
  // The restore itself removes the hub, so this test has nothing to delete.
  EXPECT_FALSE(hub_listed(hub));
}

TEST_F(RealServerFeaturesTest, FactoryResetKeepsASnapshotThatBringsHubsBack) {
  const std::string hub = "sf-reset-" + tag_;
  ASSERT_EQ(200, client_.post("/api/softether/hubs", {{"name", hub}, {"password", "p"}}).status);
  ASSERT_EQ(200, client_
                     .post("/api/softether/hubs/" + hub + "/users",
                           {{"username", "keeper"}, {"password", "keeper-pass"}})
                     .status);
  HttpReply reply = client_.post("/api/server/reset-settings");
  ASSERT_EQ(200, reply.status) << reply.body;
  // No snapshot is requested here: the reset takes one by itself and returns its id, the only
  // handle this test has on the state before the reset.
  const std::string id = reply.json()["snapshot"]["id"];

  HttpClient fresh = client();
  // The reset leaves the server without a password, so this goes through the initial setup and
  // sets the same password that the snapshot holds. The next test covers the case where the two
  // differ.
  ASSERT_NO_FATAL_FAILURE(sign_in_to_real_server(fresh));
  reply = fresh.post("/api/softether/snapshots/" + id + "/restore", {{"confirm", "ВОССТАНОВИТЬ"}});
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_TRUE(server_accepts(kManageE2ePassword));
  // Searches the whole answer as text, so a failed request shows up as a missing name with its
  // body printed.
  const Json users = fresh.get("/api/softether/hubs/" + hub + "/users").json();
  EXPECT_NE(std::string::npos, users.dump().find("keeper")) << users.dump();
  fresh.del("/api/softether/hubs/" + hub);
}

// The factory reset's snapshot holds the password from before the reset; the
// restore keeps the one set after it.
TEST_F(RealServerFeaturesTest, RestoreOfTheResetsSnapshotKeepsThePasswordSetSince) {
  const std::string hub = "sf-rpw-" + tag_;
  ASSERT_EQ(200, client_.post("/api/softether/hubs", {{"name", hub}, {"password", "p"}}).status);
  HttpReply reply = client_.post("/api/server/reset-settings");
  ASSERT_EQ(200, reply.status) << reply.body;
  const std::string id = reply.json()["snapshot"]["id"];

  const std::string password = "after-reset-" + tag_;
  // Deliberately not kManageE2ePassword, which the snapshot holds: a restore that simply put the
  // old configuration back would bring that one in and fail the checks.
  reply = client().post("/api/setup-initial-password", {{"password", password}});
  ASSERT_EQ(200, reply.status) << reply.body;
  HttpClient renewed = client();
  renewed.set_bearer(reply.json()["session"].get<std::string>());
  ASSERT_NO_FATAL_FAILURE(expect_restore_keeps(renewed, id, password));
  HttpClient signed_in = client();
  ASSERT_NO_FATAL_FAILURE(sign_in_to_real_server(signed_in));
  // Shows that the old configuration really came back, and that the password was not kept merely
  // because nothing was restored.
  EXPECT_TRUE(hub_listed(signed_in, hub));
  signed_in.del("/api/softether/hubs/" + hub);
}

TEST_F(RealServerFeaturesTest, RestoreOfAnOlderSnapshotKeepsTheChangedPassword) {
  HttpReply reply = client_.post("/api/softether/snapshots", Json::object());
  ASSERT_EQ(200, reply.status) << reply.body;
  const std::string id = reply.json()["snapshot"]["id"];
  const std::string password = "changed-" + tag_;
  reply = client_.post("/api/system/change-password",
                       {{"current_password", kManageE2ePassword}, {"new_password", password}});
  ASSERT_EQ(200, reply.status) << reply.body;
  // client_ is used again without a new sign-in, so its session also has to outlive the password
  // change.
  ASSERT_NO_FATAL_FAILURE(expect_restore_keeps(client_, id, password));
}

// A snapshot edited by hand without the server's own block carries no
// password: the server starts with its default, the empty password, which is
// not the panel's. The restore says so instead of answering success.
TEST_F(RealServerFeaturesTest, RestoreThatLeavesAnotherPasswordIsAFailureSayingWhatToDo) {
  HttpReply reply = client_.post("/api/softether/snapshots", Json::object());
  ASSERT_EQ(200, reply.status) << reply.body;
  const std::string id = reply.json()["snapshot"]["id"];
  const std::filesystem::path file = base_dir() / "snapshots" / (id + ".config");
  std::string content;
  {
    // Binary mode keeps the line ends as they are, since the searches below look for \r\n. The
    // inner scope closes the file before it is written again.
    std::ifstream in(file, std::ios::binary);
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::size_t from = content.find("\tdeclare ServerConfiguration\r\n");
  ASSERT_NE(std::string::npos, from);
  // The closing brace of the block stands after exactly one tab. Nested blocks close after two or
  // more, so they do not match and the search runs on to the right brace.
  const std::size_t to = content.find("\r\n\t}\r\n", from);
  ASSERT_NE(std::string::npos, to);
  // The end marker is 6 characters long and goes too. With from at 100 and to at 400, 306
  // characters are erased, the last at 405, and the text goes on at the start of a line.
  content.erase(from, to + 6 - from);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the restore reads it.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;

  reply =
      client_.post("/api/softether/snapshots/" + id + "/restore", {{"confirm", "ВОССТАНОВИТЬ"}});
  EXPECT_EQ(502, reply.status) << reply.body;
  const Json answer = reply.json();
  // This is a different snapshot from id: the one saved just before the restore. The message must
  // name it, because it is the user's way back.
  ASSERT_TRUE(answer["snapshot"].is_object()) << reply.body;
  EXPECT_EQ(
      "Конфигурация восстановлена, но VPN-сервер не принимает сохранённый пароль "
      "веб-интерфейса: пароль администратора сервера теперь другой. Задайте серверу пароль "
      "веб-интерфейса командой ServerPasswordSet утилиты vpncmd или сбросьте сервер к "
      "заводским настройкам и восстановите снимок " +
          answer["snapshot"]["id"].get<std::string>() + ", сохранённый перед восстановлением",
      reply.detail())
      << reply.body;
  EXPECT_EQ(std::string::npos, reply.body.find("\"success\":true")) << reply.body;
  EXPECT_TRUE(server_accepts(""));
  // The server now has an empty password, which the panel does not hold. A fresh start drops the
  // edited configuration, and the next SetUp goes through the initial password setup.
  restart_fresh_vpn_server();
}

TEST_F(RealServerFeaturesTest, CascadeSessionBecomesOneHistoryEntry) {
  const std::string hub = "sf-hist-" + tag_;
  const std::string user = "sf-huser-" + tag_;
  const std::string link = "sf-link-" + tag_;
  ASSERT_EQ(200, client_.post("/api/softether/hubs", {{"name", hub}, {"password", "p"}}).status);
  ASSERT_EQ(200, client_
                     .post("/api/softether/hubs/" + hub + "/users",
                           {{"username", user}, {"password", "link-pass"}})
                     .status);
  ASSERT_EQ(200, client_
                     .post("/api/softether/cascade", {{"name", link},
                                                      {"host", "127.0.0.1"},
                                                      {"username", user},
                                                      {"password", "link-pass"},
                                                      {"hub", "DEFAULT"},
                                                      {"destination_hub", hub}})
                     .status);
  ASSERT_EQ(200, client_.post("/api/softether/cascade/DEFAULT/" + link + "/start").status);
  Json mine = Json::array();
  const auto deadline = steady_clock::now() + std::chrono::seconds(30);
  // The session takes a while to come up and reach the history, so this polls once a second for up
  // to 30 seconds. If nothing appears, mine stays empty and the size check below fails.
  while (steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    HttpReply reply = client_.get("/api/softether/hubs/" + hub + "/users/" + user + "/connections");
    ASSERT_EQ(200, reply.status) << reply.body;
    mine = reply.json()["connections"];
    if (!mine.empty()) break;
  }
  // Stopped before the checks, so that a failed ASSERT does not leave the link running.
  client_.post("/api/softether/cascade/DEFAULT/" + link + "/stop");
  ASSERT_EQ(1u, mine.size()) << mine.dump();
  EXPECT_EQ("127.0.0.1", mine[0]["client_address"]);
  // Only the start is checked: the entry was read while the cascade was still running.
  EXPECT_TRUE(mine[0]["start"].is_string());

  HttpReply hub_log = client_.get("/api/softether/hubs/" + hub + "/security-log");
  EXPECT_EQ(200, hub_log.status) << hub_log.body;
  EXPECT_FALSE(hub_log.json()["lines"].empty());
  // The link belongs to DEFAULT, not to the test's hub, so it needs a deletion of its own.
  client_.del("/api/softether/cascade/DEFAULT/" + link);
  client_.del("/api/softether/hubs/" + hub);
}

TEST_F(RealServerFeaturesTest, MetricsParseAndCountARequestJustMade) {
  METRICS_TOKEN = "e2e-metrics-token-0123456789abcdef";
  // Made before the scrape, so that the counter looked for below has a sample for this route.
  ASSERT_EQ(200, client_.get("/api/softether/listeners").status);
  // The scraper carries the metrics token in place of a session, so the page has to accept the
  // token by itself.
  HttpClient scraper = client();
  scraper.set_bearer("e2e-metrics-token-0123456789abcdef");
  HttpReply reply = scraper.get("/metrics");
  ASSERT_EQ(200, reply.status) << reply.body;
  bool up = false, counted = false;
  std::istringstream in(reply.body);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.starts_with("#")) continue;
    // The value follows the last space, as label values may contain spaces too. In
    // "tarnwick_vpn_up 1" the space is at index 15 and the value is "1".
    const std::size_t space = line.rfind(' ');
    ASSERT_NE(std::string::npos, space) << line;
    // stod throws when the text does not begin with a number, which turns a malformed sample into
    // a failure that prints its line.
    EXPECT_NO_THROW(std::stod(line.substr(space + 1))) << line;
    if (line == "tarnwick_vpn_up 1") up = true;
    // The prefix stops just before the value, because other tests in the same process may have
    // raised the count. The labels must stand in exactly this order.
    if (line.starts_with("tarnwick_http_requests_total{route=\"/api/softether/listeners\","
                         "method=\"GET\",status=\"200\"} "))
      counted = true;
  }
  EXPECT_TRUE(up) << reply.body;
  EXPECT_TRUE(counted) << reply.body;
  EXPECT_NE(std::string::npos, reply.body.find("tarnwick_vpn_hub_sessions{hub=\"DEFAULT\"}"));
}

}  // namespace
