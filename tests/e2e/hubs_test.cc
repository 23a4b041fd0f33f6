#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/text.h"
#include "e2e/real_server.h"
#include "support/http_test_server.h"

namespace {

class RealHubsTest : public HttpServerTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(sign_in_to_real_server(client_)); }

  // A hub name no other test uses, also across runs against one server.
  static std::string unique_name(const std::string& what) {
    return "mg-" + what + "-" + std::to_string(getpid());
  }

  // The list entry of hub `name`, or null when the list lacks it.
  Json listed_hub(const std::string& name) const {
    HttpReply reply = client_.get("/api/softether/hubs");
    EXPECT_EQ(200, reply.status) << reply.body;
    const Json answer = reply.json();
    for (const Json& hub : answer["hubs"])
      if (hub["name"] == name) return hub;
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
  EXPECT_EQ(Json({{"name", hub}, {"status", "Online"}, {"users", 0}, {"sessions", 0}}),
            listed_hub(hub));

  reply = client_.post(path + "/offline");
  EXPECT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ("Хаб " + hub + " отключён", reply.json()["message"]);
  EXPECT_EQ("Offline", listed_hub(hub)["status"]);

  reply = client_.post(path + "/online");
  EXPECT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ("Хаб " + hub + " включён", reply.json()["message"]);
  EXPECT_EQ("Online", listed_hub(hub)["status"]);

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
  HttpReply reply = client_.post("/api/softether/hubs", {{"name", hub}, {"password", ""}});
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ("Хаб " + hub + " создан", reply.json()["message"]);
  EXPECT_EQ("Online", listed_hub(hub)["status"]);

  reply = client_.post("/api/softether/hubs", {{"name", hub}});
  EXPECT_EQ(500, reply.status);
  EXPECT_NE(std::string::npos, reply.detail().find("already exists")) << reply.detail();

  EXPECT_EQ(200, client_.del("/api/softether/hubs/" + hub).status);
}

TEST_F(RealHubsTest, ChangesToMissingHubFailWithTheToolsText) {
  const std::string path = "/api/softether/hubs/" + unique_name("missing");
  struct Case {
    HttpReply reply;
    const char* text;
  } cases[] = {
      {client_.del(path), "The specified Virtual Hub does not exist on the server."},
      // The script stops at the failed selection; the change is never sent.
      {client_.post(path + "/online"), "The specified Virtual Hub does not exist on the server."},
      {client_.put(path + "/password", {{"password", "x"}}),
       "The specified Virtual Hub does not exist on the server."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(500, c.reply.status);
    EXPECT_NE(std::string::npos, c.reply.detail().find(c.text)) << c.reply.detail();
    EXPECT_LE(char_length(c.reply.detail()), 200u);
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
  EXPECT_EQ(Json::parse(R"({"success":true,"users":[{"username":"alice","num_logins":"0"}]})"),
            reply.json());

  reply = client_.put(users + "/alice/password", {{"password", "new-pass"}});
  EXPECT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ("Пароль пользователя alice изменён", reply.json()["message"]);

  // The hub selection succeeds; the failure of the command after it counts.
  reply = client_.post(users, {{"username", "alice"}, {"password", "third-pass"}});
  EXPECT_EQ(500, reply.status);
  EXPECT_NE(std::string::npos, reply.detail().find("already exists")) << reply.detail();

  reply = client_.del(users + "/alice");
  EXPECT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ("Пользователь alice удалён", reply.json()["message"]);
  reply = client_.del(users + "/alice");
  EXPECT_EQ(500, reply.status);
  EXPECT_NE(std::string::npos, reply.detail().find("Object not found.")) << reply.detail();
  reply = client_.put(users + "/alice/password", {{"password", "new-pass"}});
  EXPECT_EQ(500, reply.status);

  EXPECT_EQ(Json::parse(R"({"success":true,"users":[]})"), client_.get(users).json());
  EXPECT_EQ(Json::parse(R"({"success":true,"sessions":[],"total_count":0})"),
            client_.get("/api/softether/hubs/" + hub + "/sessions/detail").json());

  EXPECT_EQ(200, client_.del("/api/softether/hubs/" + hub).status);
}

TEST_F(RealHubsTest, ListsOfMissingHubAreEmpty) {
  const std::string path = "/api/softether/hubs/" + unique_name("gone");
  EXPECT_EQ(Json::parse(R"({"success":true,"users":[]})"), client_.get(path + "/users").json());
  EXPECT_EQ(Json::parse(R"({"success":true,"sessions":[],"total_count":0})"),
            client_.get(path + "/sessions/detail").json());
  HttpReply reply = client_.post(path + "/users", {{"username", "bob"}, {"password", "pw"}});
  EXPECT_EQ(500, reply.status);
  EXPECT_NE(std::string::npos,
            reply.detail().find("The specified Virtual Hub does not exist on the server."))
      << reply.detail();
}

}  // namespace
