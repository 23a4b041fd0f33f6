#include <gtest/gtest.h>

#include <string>

#include "e2e/real_server.h"
#include "support/http_test_server.h"

namespace {

// The sandbox has no way out, so the VPN server can switch VPN Azure but never
// reach the dynamic-DNS service.
class RealAzureDdnsTest : public HttpServerTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(sign_in_to_real_server(client_)); }

  HttpClient client_ = client();
};

TEST_F(RealAzureDdnsTest, SwitchesVpnAzure) {
  HttpReply reply = client_.post("/api/softether/azure/enable");
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(Json({{"success", true}, {"message", "VPN Azure включён"}}), reply.json());
  reply = client_.get("/api/softether/azure");
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(true, reply.json()["enabled"]) << reply.body;
  EXPECT_EQ("Enabled", reply.json()["status"]);
  // Without a way out the relay is never reached, as the server prints.
  EXPECT_EQ(false, reply.json()["connected"]);

  reply = client_.post("/api/softether/azure/disable");
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(Json({{"success", true}, {"message", "VPN Azure выключен"}}), reply.json());
  // No dynamic-DNS name was ever assigned, so there is no relay name either.
  EXPECT_EQ(Json({{"success", true},
                  {"enabled", false},
                  {"full_hostname", ""},
                  {"hostname", ""},
                  {"status", "Disabled"},
                  {"connected", false}}),
            client_.get("/api/softether/azure").json());
}

TEST_F(RealAzureDdnsTest, DynamicDnsStatusWithoutService) {
  HttpReply reply = client_.get("/api/softether/ddns");
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(Json({{"success", true},
                  {"enabled", true},
                  {"hostname", "(None)"},
                  {"full_hostname", "(None)"},
                  {"status", "Active"},
                  {"ip_address", "-"},
                  {"ip_error", "Нет связи с сервером DDNS"}}),
            reply.json());
}

TEST_F(RealAzureDdnsTest, AvailabilityWithoutService) {
  HttpReply reply = client_.post("/api/softether/ddns/check_hostname", {{"hostname", " ab "}});
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(Json({{"success", false},
                  {"available", false},
                  {"message",
                   "Поле «Имя хоста»: от 3 до 31 символа, только латинские буквы, цифры и дефис"}}),
            reply.json());

  // The candidate cannot be assigned without the service: that says nothing
  // of the name, and the answer says why.
  reply = client_.post("/api/softether/ddns/check_hostname",
                       {{"hostname", "mg-candidate"}, {"enabled", true}});
  EXPECT_EQ(502, reply.status) << reply.body;
  EXPECT_EQ("Нет связи с сервером DDNS", reply.detail());
  EXPECT_EQ("(None)", client_.get("/api/softether/ddns").json()["full_hostname"]);
}

TEST_F(RealAzureDdnsTest, RenamingWithoutServiceFails) {
  HttpReply reply = client_.post("/api/softether/ddns/set_hostname", {{"hostname", "mg-renamed"}});
  EXPECT_EQ(502, reply.status) << reply.body;
  EXPECT_EQ("Нет связи с сервером DDNS", reply.detail());
  EXPECT_NE(std::string::npos,
            reply.json()["tool_output"].get<std::string>().find("Connection to the server failed"))
      << reply.body;
}

}  // namespace
