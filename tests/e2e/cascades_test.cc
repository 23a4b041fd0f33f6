#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "e2e/real_server.h"
#include "support/http_test_server.h"

namespace {

using std::chrono::steady_clock;

// A cascade from DEFAULT to a hub of the same server, reached through its own
// listener on 127.0.0.1:443 with a user of that hub.
class RealCascadesTest : public HttpServerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(sign_in_to_real_server(client_));
    HttpReply reply =
        client_.post("/api/softether/hubs", {{"name", hub_}, {"password", "hub-pass"}});
    ASSERT_EQ(200, reply.status) << reply.body;
    for (const std::string& user : {user_, other_user_}) {
      reply = client_.post("/api/softether/hubs/" + hub_ + "/users",
                           {{"username", user}, {"password", password_}});
      ASSERT_EQ(200, reply.status) << reply.body;
    }
  }

  // Leaves the server as found, also when the test failed halfway.
  void TearDown() override {
    client_.del(connection_path());
    client_.del("/api/softether/hubs/" + hub_);
  }

  std::string connection_path() const { return "/api/softether/cascade/DEFAULT/" + name_; }

  // The list entry of the connection, or null when the list of DEFAULT lacks it.
  Json listed() const {
    HttpReply reply = client_.get("/api/softether/cascade/DEFAULT");
    EXPECT_EQ(200, reply.status) << reply.body;
    EXPECT_EQ("DEFAULT", reply.json()["hub"]);
    Json answer = reply.json();
    for (const Json& entry : answer["connections"])
      if (entry["name"] == name_) return entry;
    return nullptr;
  }

  // Polls the list, for at most 20 s, until the connection has `status`; gives
  // its last entry.
  Json wait_for_status(const std::string& status) const {
    const auto deadline = steady_clock::now() + std::chrono::seconds(20);
    Json entry = listed();
    while (entry.is_object() && entry["status"] != status && steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      entry = listed();
    }
    return entry;
  }

  // Whether the destination hub lists a session of `user`.
  bool has_session_of(const std::string& user) const {
    HttpReply reply = client_.get("/api/softether/hubs/" + hub_ + "/sessions/detail");
    EXPECT_EQ(200, reply.status) << reply.body;
    Json answer = reply.json();
    for (const Json& session : answer["sessions"])
      if (session.value("username", "") == user) return true;
    return false;
  }

  HttpClient client_ = client();
  const std::string tag_ = std::to_string(getpid());
  const std::string hub_ = "mg-cdest-" + tag_;
  const std::string name_ = "mg-casc-" + tag_;
  const std::string user_ = "mg-cuser-" + tag_;
  const std::string other_user_ = "mg-cother-" + tag_;
  const std::string password_ = "cascade-pass";
};

TEST_F(RealCascadesTest, ConnectionLifecycle) {
  // No port: the connection goes to 443. The destination hub is trimmed.
  HttpReply reply = client_.post("/api/softether/cascade", {{"name", name_},
                                                            {"host", "127.0.0.1"},
                                                            {"username", user_},
                                                            {"password", password_},
                                                            {"hub", "DEFAULT"},
                                                            {"destination_hub", " " + hub_ + " "}});
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(Json({{"success", true}, {"message", "Соединение " + name_ + " создано"}}),
            reply.json());
  EXPECT_EQ("offline", listed()["status"]);

  reply = client_.post(connection_path() + "/start");
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ("Соединение переведено в онлайн-режим", reply.json()["message"]);
  Json entry = wait_for_status("online");
  ASSERT_TRUE(entry.is_object());
  EXPECT_EQ("online", entry["status"]) << entry.dump();
  EXPECT_EQ("Онлайн (подключено)", entry["status_text"]);
  EXPECT_EQ("#10b981", entry["status_color"]);
  EXPECT_EQ("127.0.0.1", entry["destination_server"]);
  EXPECT_EQ(hub_, entry["destination_hub"]);
  EXPECT_EQ("127.0.0.1", entry["destination_host"]);
  EXPECT_EQ(user_, entry["username"]);
  EXPECT_TRUE(has_session_of(user_));

  reply = client_.get(connection_path());
  ASSERT_EQ(200, reply.status) << reply.body;
  Json details = reply.json()["details"];
  EXPECT_EQ("443", details["Destination VPN Server Port Number"]) << details.dump();
  EXPECT_EQ(user_, details["User Name"]);
  // Policies by their setting, described by their label; the live status of
  // the connection that is online.
  EXPECT_EQ("No", details["DHCPFilter"]) << details.dump();
  EXPECT_EQ("Filter DHCP Packets (IPv4)", reply.json()["policy_labels"]["DHCPFilter"]);
  const Json live = reply.json()["live"];
  ASSERT_TRUE(live.is_object()) << reply.body;
  EXPECT_EQ(name_, live["VPN Connection Setting Name"]) << live.dump();
  EXPECT_TRUE(live.contains("Session Status")) << live.dump();
  std::cout << "live status: " << live.dump() << "\n";

  reply = client_.put(connection_path(), {{"name", "ignored"},
                                          {"host", "127.0.0.1"},
                                          {"port", 443},
                                          {"username", other_user_},
                                          {"password", password_},
                                          {"hub", "ignored"},
                                          {"destination_hub", hub_}});
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(Json({{"success", true}, {"message", "Настройки " + name_ + " обновлены"}}),
            reply.json());
  EXPECT_EQ(other_user_, client_.get(connection_path()).json()["details"]["User Name"]);

  reply = client_.post(connection_path() + "/stop");
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ("Соединение переведено в офлайн-режим", reply.json()["message"]);
  EXPECT_EQ("offline", wait_for_status("offline")["status"]);

  reply = client_.del(connection_path());
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(Json({{"success", true}, {"message", "Соединение " + name_ + " удалено"}}),
            reply.json());
  EXPECT_EQ(nullptr, listed());
}

// The hub selection succeeds on its own; the command after it must too.
TEST_F(RealCascadesTest, ChangesOfMissingConnectionFail) {
  for (const HttpReply& reply :
       {client_.post(connection_path() + "/start"), client_.post(connection_path() + "/stop"),
        client_.del(connection_path()),
        client_.put(connection_path(), {{"name", name_},
                                        {"host", "127.0.0.1"},
                                        {"username", user_},
                                        {"password", password_},
                                        {"hub", "DEFAULT"},
                                        {"destination_hub", hub_}})}) {
    EXPECT_EQ(404, reply.status) << reply.body;
    EXPECT_EQ("Каскадное соединение " + name_ + " не найдено в хабе DEFAULT", reply.detail());
  }
  HttpReply reply = client_.get(connection_path());
  EXPECT_EQ(404, reply.status) << reply.body;
}

TEST_F(RealCascadesTest, CreatingTwiceFailsAndKeepsTheFirst) {
  Json body = {{"name", name_},          {"host", "127.0.0.1"},   {"port", 443},
               {"username", user_},      {"password", password_}, {"hub", "DEFAULT"},
               {"destination_hub", hub_}};
  ASSERT_EQ(200, client_.post("/api/softether/cascade", body).status);
  body["username"] = other_user_;
  HttpReply reply = client_.post("/api/softether/cascade", body);
  EXPECT_EQ(409, reply.status) << reply.body;
  EXPECT_EQ("Каскадное соединение " + name_ + " уже существует в хабе DEFAULT", reply.detail());
  EXPECT_EQ(std::string::npos, reply.body.find(password_)) << reply.body;
  EXPECT_EQ(user_, client_.get(connection_path()).json()["details"]["User Name"]);
}

TEST_F(RealCascadesTest, ListOfMissingHubIs404) {
  const std::string missing = "mg-nohub-" + tag_;
  HttpReply reply = client_.get("/api/softether/cascade/" + missing);
  EXPECT_EQ(404, reply.status) << reply.body;
  EXPECT_EQ("Хаб " + missing + " не найден", reply.detail());
}

}  // namespace
