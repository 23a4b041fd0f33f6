/*
 * Drives the panel's hub and user requests over HTTP against a real VPN server. A change is
 * checked by its status and message and, where a list can show it, by a list request sent
 * afterwards. Tests that need a hub of their own create it first, since user requests answer 404
 * without it, and delete it at the end. State on the server outlasts a test, so names carry the
 * process id, or leftovers are deleted before use. One test also changes the global tool port and
 * must put it back for those that follow.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/settings.h"
#include "core/text.h"
#include "e2e/real_server.h"
#include "support/http_test_server.h"

namespace {

class RealHubsTest : public HttpServerTest {
 protected:
  // A fatal failure inside the helper returns only from the helper; the wrapper makes it end SetUp
  // too, and gtest then skips the test body.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(sign_in_to_real_server(client_)); }

  // A hub name no other test uses, also across runs against one server.
  static std::string unique_name(const std::string& what) {
    // In process 1234, "life" gives "mg-life-1234". The id is the same for the whole run, so each
    // test needs its own `what`.
    return "mg-" + what + "-" + std::to_string(getpid());
  }

  // The list entry of hub `name`, or null when the list lacks it.
  Json listed_hub(const std::string& name) const {
    HttpReply reply = client_.get("/api/softether/hubs");
    // ASSERT_EQ cannot be used here, as it returns without a value; a bad status is recorded and
    // the search goes on.
    EXPECT_EQ(200, reply.status) << reply.body;
    // Kept in a variable because the loop below only refers into it; looping over a temporary's
    // member could leave the reference dangling.
    const Json answer = reply.json();
    for (const Json& hub : answer["hubs"])
      if (hub["name"] == name) return hub;
    // Callers may index the result at once: "status" of a null entry reads as null, so the
    // comparison fails and nothing is thrown.
    return nullptr;
  }

  HttpClient client_ = client();
};

TEST_F(RealHubsTest, HubLifecycle) {
  const std::string hub = unique_name("life");
  const std::string path = "/api/softether/hubs/" + hub;

  HttpReply reply = client_.post("/api/softether/hubs", {{"name", hub}, {"password", "hub-pass"}});
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(Json({{"success", true}, {"message", "Хаб " + hub + " создан"}}), reply.json());
  // The whole entry is compared, so an extra or missing field fails as well. A new hub is online
  // without a request for it.
  EXPECT_EQ(Json({{"name", hub}, {"status", "Online"}, {"users", 0}, {"sessions", 0}}),
            listed_hub(hub));

  reply = client_.post(path + "/offline");
  EXPECT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ("Хаб " + hub + " выключен", reply.json()["message"]);
  // The answer's message alone would not prove the change; the list is read from the server again.
  EXPECT_EQ("Offline", listed_hub(hub)["status"]);

  reply = client_.post(path + "/online");
  EXPECT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ("Хаб " + hub + " включён", reply.json()["message"]);
  EXPECT_EQ("Online", listed_hub(hub)["status"]);

  // The list shows nothing of a password, so only the answer can be checked here.
  reply = client_.put(path + "/password", {{"password", "other-pass"}});
  EXPECT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ("Пароль хаба " + hub + " изменён", reply.json()["message"]);

  reply = client_.del(path);
  EXPECT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(Json({{"success", true}, {"message", "Хаб " + hub + " удалён"}}), reply.json());
  EXPECT_EQ(nullptr, listed_hub(hub));
}

// Without a password on its line the tool would prompt for one and wait.
TEST_F(RealHubsTest, CreatesHubWithoutPassword) {
  const std::string hub = unique_name("nopass");
  // The empty string stands for "no password" and must still give a hub.
  HttpReply reply = client_.post("/api/softether/hubs", {{"name", hub}, {"password", ""}});
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ("Хаб " + hub + " создан", reply.json()["message"]);
  EXPECT_EQ("Online", listed_hub(hub)["status"]);

  // Again, with a password: the tool echoes it, the answer never does.
  reply = client_.post("/api/softether/hubs", {{"name", hub}, {"password", "SecretHubPw9"}});
  EXPECT_EQ(409, reply.status);
  EXPECT_EQ("Хаб " + hub + " уже существует", reply.detail());
  EXPECT_EQ(57, reply.json()["error_code"]);
  // The whole body is searched, not just the message, because error answers can carry the tool's
  // output in a field of their own.
  EXPECT_EQ(std::string::npos, reply.body.find("SecretHubPw9")) << reply.body;

  EXPECT_EQ(200, client_.del("/api/softether/hubs/" + hub).status);
}

// The server takes only Latin names for hubs and users (error 38).
TEST_F(RealHubsTest, NonLatinNamesAreRefusedReadably) {
  // An empty `what` gives "mg--1234" in process 1234, so the name sent is "Хабmg--1234": one name
  // mixing both alphabets.
  HttpReply reply = client_.post("/api/softether/hubs", {{"name", "Хаб" + unique_name("")}});
  EXPECT_EQ(400, reply.status) << reply.body;
  EXPECT_EQ(38, reply.json()["error_code"]);
  EXPECT_TRUE(reply.detail().starts_with("VPN-сервер не принял имя хаба Хаб")) << reply.detail();

  // DEFAULT exists, so the refusal concerns the user's name and not a missing hub.
  reply = client_.post("/api/softether/hubs/DEFAULT/users",
                       {{"username", "юзер"}, {"password", "pw-юзер"}});
  EXPECT_EQ(400, reply.status) << reply.body;
  EXPECT_TRUE(reply.detail().starts_with("VPN-сервер не принял имя пользователя юзер"))
      << reply.detail();
}

// A server the tool cannot reach is a bad gateway, for reads and changes.
TEST_F(RealHubsTest, UnreachableServerIs502) {
  const std::string port = SOFTETHER_PORT;
  // The test counts on nothing answering at port 1.
  SOFTETHER_PORT = "1";
  HttpReply list = client_.get("/api/softether/hubs");
  HttpReply change = client_.post("/api/softether/hubs/DEFAULT/online");
  // Put back before the checks: the setting is global, and every later test would otherwise get
  // 502.
  SOFTETHER_PORT = port;
  for (const HttpReply& reply : {list, change}) {
    EXPECT_EQ(502, reply.status) << reply.body;
    EXPECT_EQ("Нет связи с VPN-сервером: проверьте, что служба запущена", reply.detail());
  }
}

TEST_F(RealHubsTest, ChangesToMissingHubAre404) {
  const std::string hub = unique_name("missing");
  const std::string path = "/api/softether/hubs/" + hub;
  // The script stops at the failed selection (error 8); the change is never
  // sent.
  for (const HttpReply& reply : {client_.del(path), client_.post(path + "/online"),
                                 client_.put(path + "/password", {{"password", "x"}})}) {
    EXPECT_EQ(404, reply.status) << reply.body;
    EXPECT_EQ("Хаб " + hub + " не найден", reply.detail());
    // The tool's own words are passed on in `tool_output`, beside the panel's message.
    EXPECT_NE(std::string::npos,
              reply.json()["tool_output"].get<std::string>().find("does not exist"))
        << reply.body;
  }
}

TEST_F(RealHubsTest, UserLifecycle) {
  const std::string hub = unique_name("users");
  const std::string users = "/api/softether/hubs/" + hub + "/users";
  ASSERT_EQ(200, client_.post("/api/softether/hubs", {{"name", hub}, {"password", "p"}}).status);

  HttpReply reply = client_.post(users, {{"username", "alice"}, {"password", "alice-pass"}});
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(Json({{"success", true}, {"message", "Пользователь alice создан"}}), reply.json());

  reply = client_.get(users);
  EXPECT_EQ(200, reply.status);
  // In this list the login count is a string, and a user without a real name has no `realname`
  // field at all.
  EXPECT_EQ(Json::parse(R"({"success":true,"users":[{"username":"alice","num_logins":"0"}]})"),
            reply.json());

  reply = client_.put(users + "/alice/password", {{"password", "new-pass"}});
  EXPECT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ("Пароль пользователя alice изменён", reply.json()["message"]);

  // The hub selection succeeds; the failure of the command after it counts.
  reply = client_.post(users, {{"username", "alice"}, {"password", "third-pass"}});
  EXPECT_EQ(409, reply.status);
  EXPECT_EQ("Пользователь alice уже существует в хабе " + hub, reply.detail());
  EXPECT_EQ(std::string::npos, reply.body.find("third-pass")) << reply.body;

  reply = client_.del(users + "/alice");
  EXPECT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ("Пользователь alice удалён", reply.json()["message"]);
  // The same deletion again: now the user is missing while the hub exists, and the message names
  // both.
  reply = client_.del(users + "/alice");
  EXPECT_EQ(404, reply.status);
  EXPECT_EQ("Пользователь alice не найден в хабе " + hub, reply.detail());
  reply = client_.put(users + "/alice/password", {{"password", "UserSecret55"}});
  EXPECT_EQ(404, reply.status);
  EXPECT_EQ(std::string::npos, reply.body.find("UserSecret55")) << reply.body;

  EXPECT_EQ(Json::parse(R"({"success":true,"users":[]})"), client_.get(users).json());
  EXPECT_EQ(Json::parse(R"({"success":true,"sessions":[],"total_count":0})"),
            client_.get("/api/softether/hubs/" + hub + "/sessions/detail").json());

  EXPECT_EQ(200, client_.del("/api/softether/hubs/" + hub).status);
}

// Never an empty list beside "not found".
TEST_F(RealHubsTest, ListsOfMissingHubAre404) {
  const std::string hub = unique_name("gone");
  const std::string path = "/api/softether/hubs/" + hub;
  for (const HttpReply& reply :
       {client_.get(path + "/users"), client_.get(path + "/sessions/detail"),
        client_.post(path + "/users", {{"username", "bob"}, {"password", "pw"}})}) {
    EXPECT_EQ(404, reply.status) << reply.body;
    EXPECT_EQ("Хаб " + hub + " не найден", reply.detail());
  }
}

// Names and texts that look like the tool's own header and rules are read as
// what they are: every hub and user the server holds is listed, each with its
// own fields. Itembot signs in through a cascade, so that its login count is
// its own and no other user's.
TEST_F(RealHubsTest, NamesLikeTablePartsAreListed) {
  // The name itself is under test, since it resembles the table's header, so it cannot be made
  // unique by process id.
  const std::string hub = "Items";
  const std::string path = "/api/softether/hubs/" + hub;
  const std::string cascade = "/api/softether/cascade/DEFAULT/to-items";
  // What an earlier run left behind.
  client_.del(cascade);
  // The answer is ignored: after a clean run there is nothing to delete.
  client_.del(path);
  ASSERT_EQ(200, client_.post("/api/softether/hubs", {{"name", hub}, {"password", "p"}}).status);
  const Json people[] = {
      {{"username", "alice"}, {"realname", "Alice"}},
      {{"username", "Item"}, {"note", "Item"}},
      {{"username", "Itembot"}, {"realname", "Item --- Bot"}, {"note", "--- | Item|Value"}},
  };
  // Taken by value, because the entries are const and a password is added to each.
  for (Json person : people) {
    person["password"] = "pw-123456";
    HttpReply reply = client_.post(path + "/users", person);
    ASSERT_EQ(200, reply.status) << reply.body;
  }
  // The server connects to itself over loopback: DEFAULT signs in to the new hub as Itembot, with
  // the password given to each user above.
  HttpReply reply = client_.post("/api/softether/cascade", {{"name", "to-items"},
                                                            {"host", "127.0.0.1"},
                                                            {"port", 443},
                                                            {"username", "Itembot"},
                                                            {"password", "pw-123456"},
                                                            {"hub", "DEFAULT"},
                                                            {"destination_hub", hub}});
  ASSERT_EQ(200, reply.status) << reply.body;
  ASSERT_EQ(200, client_.post(cascade + "/start").status);

  // The server counts a login once its session has lasted a while.
  const auto logins = [&](const std::string& user) {
    // A single user's count is a number, unlike the string in the list.
    return client_.get(path + "/users/" + user).json()["user"]["num_logins"];
  };
  // Polls every half second for up to two minutes; the steady clock keeps the limit right if the
  // system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (logins("Itembot") != 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(1, logins("Itembot"));
  // A table read with its rows mixed up would show Itembot's login on one of these.
  EXPECT_EQ(0, logins("alice"));
  EXPECT_EQ(0, logins("Item"));

  // The one session is the cascade's.
  EXPECT_EQ(Json({{"name", hub}, {"status", "Online"}, {"users", 3}, {"sessions", 1}}),
            listed_hub(hub));
  reply = client_.get(path + "/settings");
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(3, reply.json()["settings"]["users"]);

  reply = client_.get(path + "/users");
  ASSERT_EQ(200, reply.status) << reply.body;
  // Notes are left out of the list; Itembot's is checked through the single-user request below.
  EXPECT_EQ(Json::parse(R"([{"username":"alice","realname":"Alice","num_logins":"0"},)"
                        R"({"username":"Item","num_logins":"0"},)"
                        R"({"username":"Itembot","realname":"Item --- Bot","num_logins":"1"}])"),
            reply.json()["users"]);
  reply = client_.get(path + "/users/Itembot");
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ("Item --- Bot", reply.json()["user"]["realname"]);
  EXPECT_EQ("--- | Item|Value", reply.json()["user"]["note"]);

  EXPECT_EQ(200, client_.del(cascade).status);
  EXPECT_EQ(200, client_.del(path).status);
}

}  // namespace
