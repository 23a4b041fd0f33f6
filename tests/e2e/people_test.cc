// The people on the VPN against the real server: a user's details read back,
// a cascade's session kicked by turning its user off (and kept out), a quota
// crossed by the cascade's own traffic, SecureNAT with a DHCP range, and the
// OpenVPN profile with the configured public name.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "e2e/real_server.h"
#include "manage/quotas.h"
#include "support/http_test_server.h"

namespace {

using std::chrono::steady_clock;

class RealPeopleTest : public HttpServerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(sign_in_to_real_server(client_));
    ASSERT_EQ(
        200,
        client_.post("/api/softether/hubs", {{"name", hub_}, {"password", "hub-pass"}}).status);
  }
  void TearDown() override {
    client_.del("/api/softether/cascade/DEFAULT/" + cascade_);
    client_.del("/api/softether/hubs/" + hub_);
  }

  std::string users_path() const { return "/api/softether/hubs/" + hub_ + "/users"; }

  // Creates `user` and a cascade DEFAULT -> hub_ signed in as it.
  void connect_cascade(const std::string& user) {
    ASSERT_EQ(200,
              client_.post(users_path(), {{"username", user}, {"password", "pw-123456"}}).status);
    HttpReply reply = client_.post("/api/softether/cascade", {{"name", cascade_},
                                                              {"host", "127.0.0.1"},
                                                              {"port", 443},
                                                              {"username", user},
                                                              {"password", "pw-123456"},
                                                              {"hub", "DEFAULT"},
                                                              {"destination_hub", hub_}});
    ASSERT_EQ(200, reply.status) << reply.body;
    ASSERT_EQ(200, client_.post("/api/softether/cascade/DEFAULT/" + cascade_ + "/start").status);
  }

  // The names of `user`'s sessions on hub_ once `want` holds, polling for at
  // most `limit`.
  Json user_sessions(const std::string& user) const {
    Json names = Json::array();
    HttpReply reply = client_.get("/api/softether/hubs/" + hub_ + "/sessions/detail");
    Json answer = reply.json();
    for (const Json& session : answer["sessions"])
      if (session.value("username", "") == user) names.push_back(session["session_name"]);
    return names;
  }
  template <class Want>
  Json wait_sessions(const std::string& user, Want want, std::chrono::seconds limit) const {
    const auto deadline = steady_clock::now() + limit;
    Json names = user_sessions(user);
    while (!want(names) && steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      names = user_sessions(user);
    }
    return names;
  }

  // The cascade's status as the server prints it.
  std::string cascade_status() const {
    Json answer = client_.get("/api/softether/cascade/DEFAULT").json();
    for (const Json& entry : answer["connections"])
      if (entry["name"] == cascade_) return entry.value("raw_status", "");
    return "";
  }
  // The status once the server has refused the cascade's sign-in: "Error 12:
  // Access has been denied."
  static bool refused(const std::string& status) { return status.rfind("Error 12:", 0) == 0; }

  HttpClient client_ = signed_in_client();
  const std::string hub_ = "PEOPLE";
  const std::string cascade_ = "to-people";
};

TEST_F(RealPeopleTest, UserCreatedWithDetailsReadsThemBack) {
  ASSERT_EQ(200,
            client_.post("/api/softether/hubs/" + hub_ + "/groups", {{"name", "staff"}}).status);
  HttpReply reply = client_.post(users_path(), {{"username", "ivan"},
                                                {"password", "pw-123456"},
                                                {"realname", "Иван Петров"},
                                                {"note", "бухгалтерия"},
                                                {"group", "staff"},
                                                {"expires", "2027-06-30T12:00:00Z"}});
  ASSERT_EQ(200, reply.status) << reply.body;
  reply = client_.get(users_path() + "/ivan");
  ASSERT_EQ(200, reply.status) << reply.body;
  Json user = reply.json()["user"];
  EXPECT_EQ("Иван Петров", user["realname"]);
  EXPECT_EQ("бухгалтерия", user["note"]);
  EXPECT_EQ("staff", user["group"]);
  EXPECT_EQ(true, user["enabled"]);
  ASSERT_TRUE(user["expires"].is_string());
  // The same moment, whatever the sandbox's zone.
  std::string expires = user["expires"];
  EXPECT_TRUE(expires.starts_with("2027-06-30")) << expires;

  ASSERT_EQ(200, client_.put(users_path() + "/ivan", {{"note", ""}, {"expires", nullptr}}).status);
  user = client_.get(users_path() + "/ivan").json()["user"];
  EXPECT_EQ("", user["note"]);
  EXPECT_EQ("Иван Петров", user["realname"]);
  EXPECT_EQ(nullptr, user["expires"]);

  Json group = client_.get("/api/softether/hubs/" + hub_ + "/groups/staff").json()["group"];
  EXPECT_EQ(Json({"ivan"}), group["members"]);
  // The tool's refusals answer with the failure table's sentences.
  HttpReply failed = client_.get("/api/softether/hubs/" + hub_ + "/groups/nogroup");
  EXPECT_EQ(404, failed.status) << failed.body;
  EXPECT_EQ("Группа nogroup не найдена в хабе " + hub_, failed.detail());
  failed = client_.post("/api/softether/hubs/" + hub_ + "/groups", {{"name", "staff"}});
  EXPECT_EQ(409, failed.status) << failed.body;
  EXPECT_EQ("Группа staff уже существует в хабе " + hub_, failed.detail());
  failed = client_.get(users_path() + "/nobody");
  EXPECT_EQ(404, failed.status) << failed.body;
  EXPECT_EQ("Пользователь nobody не найден в хабе " + hub_, failed.detail());
  failed = client_.get("/api/softether/hubs/NOPEHUB/settings");
  EXPECT_EQ(404, failed.status) << failed.body;
  EXPECT_EQ("Хаб NOPEHUB не найден", failed.detail());
  EXPECT_NE(200,
            client_.post(users_path(), {{"username", "иван"}, {"password", "pw-123456"}}).status);
}

// The policy table the real tool's UserGet prints for `user` of the test's
// hub, or "" when the user has no policy of its own.
std::string own_policy(const std::string& hub, const std::string& user) {
  ProcessResult run = run_real_tool(kManageE2ePassword, "Hub " + hub + "\nUserGet " + user + "\n");
  EXPECT_TRUE(run.finished && run.exit_code == 0) << run.out;
  const std::size_t from = run.out.find("Security Policy Set for this User");
  if (from == std::string::npos) return "";
  return run.out.substr(from, run.out.find("The command completed", from) - from);
}

// Without a policy of its own a user is held by its group's (here at most
// two TCP connections); turning it off and on again must not leave it the
// hub's default policy instead. A policy of the user's own comes back whole.
TEST_F(RealPeopleTest, OffAndOnAgainLeavesTheUsersPoliciesAsTheyWere) {
  const std::string groups = "/api/softether/hubs/" + hub_ + "/groups";
  ASSERT_EQ(200, client_.post(groups, {{"name", "limited"}}).status);
  for (const char* user : {"grouped", "owner"})
    ASSERT_EQ(200, client_
                       .post(users_path(),
                             {{"username", user}, {"password", "pw-123456"}, {"group", "limited"}})
                       .status);
  ProcessResult setup =
      run_real_tool(kManageE2ePassword, "Hub " + hub_ +
                                            "\nGroupPolicySet limited /NAME:MaxConnection /VALUE:2"
                                            "\nUserPolicySet owner /NAME:MaxConnection /VALUE:4\n");
  ASSERT_TRUE(setup.finished && setup.exit_code == 0) << setup.out;
  const std::string owner_policy = own_policy(hub_, "owner");
  ASSERT_NE(std::string::npos, owner_policy.find("|4\n")) << owner_policy;
  ASSERT_EQ("", own_policy(hub_, "grouped"));

  for (const char* user : {"grouped", "owner"}) {
    ASSERT_EQ(200, client_.post(users_path() + "/" + user + "/disable").status) << user;
    EXPECT_EQ(false, client_.get(users_path() + "/" + user).json()["user"]["enabled"]) << user;
    ASSERT_EQ(200, client_.post(users_path() + "/" + user + "/enable").status) << user;
    EXPECT_EQ(true, client_.get(users_path() + "/" + user).json()["user"]["enabled"]) << user;
  }
  EXPECT_EQ("", own_policy(hub_, "grouped"));
  EXPECT_EQ(owner_policy, own_policy(hub_, "owner"));
  // Turning on a user that is on gives it no policy either.
  ASSERT_EQ(200, client_.post(users_path() + "/grouped/enable").status);
  EXPECT_EQ("", own_policy(hub_, "grouped"));
}

// What does not exist is named in a 404, whichever request meets it.
TEST_F(RealPeopleTest, MissingGroupsHubsFilesAndMembershipsAreNotFound) {
  const std::string groups = "/api/softether/hubs/" + hub_ + "/groups";
  ASSERT_EQ(200, client_.post(groups, {{"name", "staff"}}).status);
  ASSERT_EQ(200, client_.post(groups, {{"name", "other"}}).status);
  ASSERT_EQ(200, client_
                     .post(users_path(),
                           {{"username", "petr"}, {"password", "pw-123456"}, {"group", "staff"}})
                     .status);
  const std::string no_group = "Группа nogroup не найдена в хабе " + hub_;
  const std::string no_user = "Пользователь nobody не найден в хабе " + hub_;
  struct Case {
    HttpReply reply;
    const char* what;
    std::string detail;
  } cases[] = {
      {client_.post(groups + "/nogroup/members", {{"username", "petr"}}), "join", no_group},
      {client_.put(users_path() + "/petr", {{"group", "nogroup"}}), "set group", no_group},
      {client_.post(users_path(),
                    {{"username", "pavel"}, {"password", "pw-123456"}, {"group", "nogroup"}}),
       "create", no_group},
      {client_.del(groups + "/other/members/petr"), "leave another group",
       "Пользователь petr не состоит в группе other"},
      {client_.get("/api/softether/logs/server_log%2Fvpn_20000101.log"), "log file",
       "Файл журнала server_log/vpn_20000101.log не найден"},
      {client_.get("/api/softether/hubs/NOPEHUB/security-log"), "security log",
       "Хаб NOPEHUB не найден"},
      {client_.get("/api/softether/hubs/NOPEHUB/users/petr/connections"), "connections",
       "Хаб NOPEHUB не найден"},
      {client_.del(users_path() + "/nobody/quota"), "quota of no user", no_user},
      {client_.del(users_path() + "/petr/quota"), "no quota", "У пользователя нет квоты"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(404, c.reply.status) << c.what << ": " << c.reply.body;
    EXPECT_EQ(c.detail, c.reply.json().value("detail", "")) << c.what;
  }
  Json petr = client_.get(users_path() + "/petr").json()["user"];
  EXPECT_EQ("staff", petr["group"]);
  ASSERT_EQ(200, client_.del(groups + "/staff/members/petr").status);
  EXPECT_EQ(nullptr, client_.get(users_path() + "/petr").json()["user"]["group"]);
}

TEST_F(RealPeopleTest, TurningTheUserOffKicksItsSessionAndKeepsItOut) {
  ASSERT_NO_FATAL_FAILURE(connect_cascade("casc"));
  auto some = [](const Json& names) { return !names.empty(); };
  Json names = wait_sessions("casc", some, std::chrono::seconds(30));
  ASSERT_FALSE(names.empty()) << "the cascade never connected";

  Json session =
      client_.get("/api/softether/hubs/" + hub_ + "/sessions/" + names[0].get<std::string>())
          .json()["session"];
  EXPECT_EQ("cascade", session["kind"]);
  EXPECT_EQ("127.0.0.1", session["client_ip"]);

  HttpReply off = client_.post(users_path() + "/casc/disable");
  ASSERT_EQ(200, off.status) << off.body;
  EXPECT_EQ(names, off.json()["disconnected"]);
  // The cascade first shows the kick (Error 13, a time-out), then tries again
  // within seconds; once the server has refused that, the user still has no
  // session.
  const auto deadline = steady_clock::now() + std::chrono::seconds(30);
  std::string status = cascade_status();
  while (!refused(status) && steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    status = cascade_status();
  }
  EXPECT_TRUE(refused(status)) << status;
  EXPECT_EQ(Json::array(), user_sessions("casc"));
  EXPECT_EQ(false, client_.get(users_path() + "/casc").json()["user"]["enabled"]);

  ASSERT_EQ(200, client_.post(users_path() + "/casc/enable").status);
  EXPECT_FALSE(wait_sessions("casc", some, std::chrono::seconds(40)).empty());
}

// The server adds a live session's traffic to its user's "Transfer Bytes" in
// UserList as it flows (a few hundred bytes in ten seconds here), but a
// cascade between two otherwise empty hubs carries nothing at all: SecureNAT
// on the hub gives the session traffic of its own (its broadcasts reach the
// cascade). The checker runs on its own thread, as in the service, every
// QUOTA_CHECK_SECONDS.
TEST_F(RealPeopleTest, QuotaTurnsTheUserOffWithinTwoChecks) {
  ASSERT_EQ(200, client_.post("/api/softether/hubs/" + hub_ + "/securenat/enable").status);
  ASSERT_NO_FATAL_FAILURE(connect_cascade("qu1"));
  ASSERT_FALSE(wait_sessions(
                   "qu1", [](const Json& n) { return !n.empty(); }, std::chrono::seconds(30))
                   .empty());
  HttpReply set =
      client_.put(users_path() + "/qu1/quota", {{"limit_bytes", 100}, {"period", "day"}});
  ASSERT_EQ(200, set.status) << set.body;
  ASSERT_EQ(false, set.json()["quota"]["exhausted"]);

  ::setenv("QUOTA_CHECK_SECONDS", "5", 1);
  const std::chrono::seconds interval = quota_check_interval();
  ASSERT_EQ(std::chrono::seconds(5), interval);
  bool off = false;
  {
    QuotaChecker checker(interval);
    const auto deadline = steady_clock::now() + 2 * interval + std::chrono::seconds(20);
    while (!off && steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      off = client_.get(users_path() + "/qu1/quota").json()["quota"]["exhausted"] == true;
    }
  }
  ::unsetenv("QUOTA_CHECK_SECONDS");
  ASSERT_TRUE(off) << "the quota was not crossed within two checks";
  Json user = client_.get(users_path() + "/qu1").json()["user"];
  EXPECT_EQ(false, user["enabled"]);
  EXPECT_EQ(true, user["quota"]["exhausted"]);
  // Turned on by hand it would carry on past its limit.
  HttpReply enable = client_.post(users_path() + "/qu1/enable", Json::object());
  EXPECT_EQ(409, enable.status) << enable.body;
  EXPECT_NE(std::string::npos, enable.detail().find("сбросьте счётчик или увеличьте лимит"));
  EXPECT_EQ(false, client_.get(users_path() + "/qu1").json()["user"]["enabled"]);
  EXPECT_EQ(Json::array(),
            wait_sessions(
                "qu1", [](const Json& n) { return n.empty(); }, std::chrono::seconds(10)));
  // The quota reads the one user: UserList's total is UserGet's four byte
  // counters added up.
  user = client_.get(users_path() + "/qu1").json()["user"];
  std::uint64_t bytes = 0;
  for (const char* way : {"outgoing", "incoming"})
    for (const char* kind : {"unicast_bytes", "broadcast_bytes"})
      bytes += user["traffic"][way][kind].get<std::uint64_t>();
  EXPECT_LT(0u, bytes);
  EXPECT_EQ(user["transfer_bytes"], bytes);
  ASSERT_EQ(200, client_.del(users_path() + "/qu1/quota").status);
  EXPECT_EQ(true, client_.get(users_path() + "/qu1").json()["user"]["enabled"]);
}

TEST_F(RealPeopleTest, SecureNatWithADhcpRangeReadsBackAndTurnsOff) {
  const std::string base = "/api/softether/hubs/" + hub_ + "/securenat";
  ASSERT_EQ(200,
            client_.put(base + "/host", {{"ip", "10.77.0.1"}, {"mask", "255.255.255.0"}}).status);
  HttpReply dhcp =
      client_.put(base + "/dhcp", {{"start", "10.77.0.10"},
                                   {"end", "10.77.0.200"},
                                   {"mask", "255.255.255.0"},
                                   {"gateway", "10.77.0.1"},
                                   {"dns", "10.77.0.1"},
                                   {"domain", "office.lan"},
                                   {"lease_seconds", 3600},
                                   {"push_routes", "192.168.50.0/255.255.255.0/10.77.0.1"}});
  ASSERT_EQ(200, dhcp.status) << dhcp.body;
  EXPECT_EQ(422, client_
                     .put(base + "/dhcp",
                          {{"start", "10.1.0.10"}, {"end", "10.1.0.20"}, {"mask", "255.255.255.0"}})
                     .status);
  ASSERT_EQ(200, client_.post(base + "/enable").status);
  Json nat = client_.get(base).json()["secure_nat"];
  EXPECT_EQ(true, nat["enabled"]);
  EXPECT_EQ("10.77.0.10", nat["dhcp"]["start"]);
  EXPECT_EQ("10.77.0.200", nat["dhcp"]["end"]);
  EXPECT_EQ(3600, nat["dhcp"]["lease_seconds"]);
  EXPECT_EQ("office.lan", nat["dhcp"]["domain"]);
  EXPECT_EQ("192.168.50.0/255.255.255.0/10.77.0.1", nat["dhcp"]["push_routes"]);
  ASSERT_EQ(200, client_.post(base + "/disable").status);
  EXPECT_EQ(false, client_.get(base).json()["secure_nat"]["enabled"]);
}

TEST_F(RealPeopleTest, OpenVpnProfileNamesTheConfiguredPublicHost) {
  ASSERT_EQ(200,
            client_.post(users_path(), {{"username", "ovpn"}, {"password", "pw-123456"}}).status);
  ASSERT_EQ(
      200, client_.put("/api/softether/connection-settings", {{"public_host", "vpn.tarnwick.test"}})
               .status);
  HttpReply reply = client_.get(users_path() + "/ovpn/openvpn-profile");
  ASSERT_EQ(200, reply.status) << reply.body;
  std::string content = reply.json()["content"];
  EXPECT_NE(std::string::npos, content.find("\nremote vpn.tarnwick.test "))
      << content.substr(0, 400);
  EXPECT_NE(std::string::npos, content.find("<ca>"));
  EXPECT_NE(std::string::npos, content.find("\ndev tun\n"));
  Json pack = client_.get(users_path() + "/ovpn/connection-pack").json()["pack"];
  EXPECT_EQ("vpn.tarnwick.test", pack["public_host"]);
  EXPECT_TRUE(pack["openvpn"]["qr_svg"].is_string());
}

}  // namespace
