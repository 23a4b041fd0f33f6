// Every route while the VPN server cannot be reached, over HTTP with the
// stand-in tool: each one that needs the tool answers the one sentence that
// says so and what to check, whether the tool cannot sign in or a held
// session finds its connection gone.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/routes.h"
#include "support/http_test_server.h"
#include "support/tool_fixture.h"
#include "support/tool_scenario.h"

namespace {

constexpr const char* kNoConnection = "Нет связи с VPN-сервером: проверьте, что служба запущена";

// A value each path placeholder takes.
std::string path_value(std::string_view placeholder) {
  static const std::map<std::string_view, std::string> kValues = {
      {"port", "443"},
      {"protocol", "openvpn"},
      {"id", "20260101-000000-000000"},
      {"other", "current"},
      {"name", "server_log%2Fvpn_20261221.log"},
      {"session_name", "SID-ALICE-1"},
      {"interface", "eth0"},
  };
  auto it = kValues.find(placeholder);
  return it == kValues.end() ? "H1" : it->second;
}

std::string target_of(std::string_view pattern) {
  std::string target;
  for (std::size_t at = 0; at < pattern.size();) {
    const std::size_t brace = pattern.find('{', at);
    target += pattern.substr(at, brace - at);
    if (brace == std::string_view::npos) break;
    const std::size_t close = pattern.find('}', brace);
    target += path_value(pattern.substr(brace + 1, close - brace - 1));
    at = close + 1;
  }
  return target;
}

// A text field's value that the handlers' own checks take.
Json text_value(const std::string& key) {
  static const std::map<std::string, Json> kValues = {
      {"ip", "10.0.0.1"},          {"mask", "255.255.255.0"},   {"start", "10.0.0.10"},
      {"end", "10.0.0.20"},        {"gateway", "10.0.0.1"},     {"dns", "10.0.0.1"},
      {"dns2", "10.0.0.2"},        {"host", "vpn.example.org"}, {"public_host", "vpn.example.org"},
      {"period", "day"},           {"hostname", "tarnwick1"},   {"common_name", "vpn.example.org"},
      {"confirm", "ВОССТАНОВИТЬ"},
  };
  auto it = kValues.find(key);
  return it == kValues.end() ? Json("x1") : it->second;
}

// A body with every field, that the declaration and the handler's checks
// take.
Json body_of(const BodyType& type) {
  Json body = Json::object();
  for (const BodyField& field : type.fields) {
    switch (field.type) {
      case FieldType::kText:
        body[field.key] = text_value(field.key);
        break;
      case FieldType::kTextOrNull:
        body[field.key] = nullptr;
        break;
      case FieldType::kBoolean:
        body[field.key] = true;
        break;
      case FieldType::kInteger:
        body[field.key] = field.range ? field.range->minimum : 1;
        break;
      case FieldType::kIntegerList:
        body[field.key] = Json::array({field.range ? field.range->minimum : 1});
        break;
    }
  }
  return body;
}

class NoConnectionHttpTest : public HttpServerTest {
 protected:
  void SetUp() override { store_password("secret"); }

  // "METHOD target: status detail" of every route whose answer tells of a
  // failed connection, or is a failure of the server's side, other than the
  // one sentence.
  std::vector<std::string> other_answers() {
    std::vector<std::string> others;
    for (const Route& route : API_ROUTES) {
      // Signing out, the password change and the factory reset end the
      // test's session; the password change is tried on its own.
      if (!route.needs_session || route.path == "/api/logout" ||
          route.path == "/api/system/change-password" || route.path == "/api/server/reset-settings")
        continue;
      const std::string target = target_of(route.path);
      const HttpReply reply = route.body
                                  ? http_.request(route.method, target, body_of(*route.body).dump())
                                  : http_.request(route.method, target);
      const std::string detail = reply.status >= 400 ? reply.detail() : "";
      const bool about_connection =
          detail.find("связ") != std::string::npos || detail.find("onnect") != std::string::npos;
      if ((reply.status >= 500 || about_connection) &&
          !(reply.status == 502 && detail == kNoConnection))
        others.push_back(std::string(route.method) + " " + target + ": " +
                         std::to_string(reply.status) + " " + detail);
    }
    return others;
  }

  HttpClient http_ = signed_in_client();
};

TEST_F(NoConnectionHttpTest, EveryRouteSaysTheServerCannotBeReachedWhenTheToolCannotSignIn) {
  ToolScenario tool(base_dir());
  tool.fail_at_start(1, tool_fixture("connection_refused"));
  EXPECT_EQ(std::vector<std::string>{}, other_answers());
  // The status route answers that the server is not running.
  const Json status = http_.get("/api/softether/status-info").json();
  EXPECT_EQ(false, status["running"]);
}

// A held session that lost its connection answers code 3 to every command;
// one whose tool tries to connect again, code 1. Only in the command in which
// the server connects out is code 1 about that connection.
TEST_F(NoConnectionHttpTest, EveryRouteSaysTheServerCannotBeReachedWhenTheConnectionIsLost) {
  const std::vector<std::string> ddns_out_of_reach = {
      "POST /api/softether/ddns/check_hostname: 502 Нет связи с сервером DDNS",
      "POST /api/softether/ddns/set_hostname: 502 Нет связи с сервером DDNS"};
  for (int code : {3, 1}) {
    SCOPED_TRACE(code);
    ToolScenario tool(base_dir());
    tool.on_any().answer(code, "Error occurred. (Error code: " + std::to_string(code) +
                                   ")\nConnection to the server failed.\n");
    EXPECT_EQ(code == 1 ? ddns_out_of_reach : std::vector<std::string>{}, other_answers());
  }
}

// The password change says so in the same words, and changes nothing.
TEST_F(NoConnectionHttpTest, PasswordChangeSaysTheServerCannotBeReached) {
  ToolScenario tool(base_dir());
  tool.fail_at_start(1, tool_fixture("connection_refused"));
  const HttpReply reply =
      http_.post("/api/system/change-password",
                 {{"current_password", "secret"}, {"new_password", "new-Pass1-long"}});
  EXPECT_EQ(502, reply.status) << reply.body;
  EXPECT_EQ(kNoConnection, reply.detail());
}

}  // namespace
