#include "host/router.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const Router& test_router() {
  static const Router router = [] {
    Router built;
    built.add("GET", "/api/softether/hubs");                                       // 0
    built.add("POST", "/api/softether/hubs");                                      // 1
    built.add("DELETE", "/api/softether/hubs/{hub_name}");                         // 2
    built.add("PUT", "/api/softether/hubs/{hub_name}/users/{username}/password");  // 3
    built.add("GET", "/");                                                         // 4
    built.add("GET", "/api/softether/bridge/devices");                             // 5
    built.add("DELETE", "/api/softether/bridge/{hub}/{interface}");                // 6
    return built;
  }();
  return router;
}

// The match as one line: "route 2 hub_name=A", "405 GET, POST", "404", "400".
std::string route(std::string_view method, std::string_view target) {
  Router::Match match = test_router().match(method, target);
  switch (match.outcome) {
    case Router::Outcome::kNotFound:
      return "404";
    case Router::Outcome::kBadPath:
      return "400";
    case Router::Outcome::kMethodNotAllowed: {
      std::string line = "405";
      for (const std::string& allowed : match.allowed_methods)
        line += (line == "405" ? " " : ", ") + allowed;
      return line;
    }
    case Router::Outcome::kMatched:
      break;
  }
  std::string line = "route " + std::to_string(match.route);
  for (const auto& [name, value] : match.params) line += " " + name + "=" + value;
  return line;
}

TEST(RouterTest, SelectsByPathThenMethod) {
  EXPECT_EQ("route 0", route("GET", "/api/softether/hubs"));
  EXPECT_EQ("route 1", route("POST", "/api/softether/hubs"));
  EXPECT_EQ("405 GET, POST", route("DELETE", "/api/softether/hubs"));
  EXPECT_EQ("405 GET", route("DELETE", "/api/softether/bridge/devices"));
  EXPECT_EQ("route 6 hub=h interface=eth0", route("DELETE", "/api/softether/bridge/h/eth0"));
  EXPECT_EQ("route 4", route("GET", "/"));
  EXPECT_EQ("405 GET", route("POST", "/"));
  EXPECT_EQ("404", route("GET", "/api/softether/nothing"));
  EXPECT_EQ("404", route("GET", "/API/softether/hubs"));
  EXPECT_EQ("404", route("GET", "/api/softether/hubs/"));
  EXPECT_EQ("404", route("GET", "/api/softether"));
  EXPECT_EQ("404", route("GET", ""));
  EXPECT_EQ("404", route("GET", "*"));
  EXPECT_EQ("404", route("OPTIONS", "/nothing"));
}

TEST(RouterTest, IgnoresQueryString) {
  EXPECT_EQ("route 0", route("GET", "/api/softether/hubs?x=1&y=/a/b"));
  EXPECT_EQ("route 4", route("GET", "/?"));
  EXPECT_EQ("route 2 hub_name=H", route("DELETE", "/api/softether/hubs/H?hub_name=X"));
  EXPECT_EQ("405 GET, POST", route("DELETE", "/api/softether/hubs?"));
}

TEST(RouterTest, PlaceholdersTakeOneDecodedNonEmptySegment) {
  EXPECT_EQ("route 2 hub_name=A B", route("DELETE", "/api/softether/hubs/A%20B"));
  EXPECT_EQ("route 2 hub_name=a/b", route("DELETE", "/api/softether/hubs/a%2Fb"));
  EXPECT_EQ("route 2 hub_name=%2F", route("DELETE", "/api/softether/hubs/%252F"));
  EXPECT_EQ("route 2 hub_name=a+b", route("DELETE", "/api/softether/hubs/a+b"));
  EXPECT_EQ("route 2 hub_name=...", route("DELETE", "/api/softether/hubs/..."));
  EXPECT_EQ("route 2 hub_name=.a", route("DELETE", "/api/softether/hubs/.a"));
  EXPECT_EQ("route 2 hub_name=Хаб", route("DELETE", "/api/softether/hubs/%D0%A5%D0%B0%D0%B1"));
  EXPECT_EQ("route 3 hub_name=H username=u\xC3\xA9",
            route("PUT", "/api/softether/hubs/H/users/u%c3%a9/password"));
  EXPECT_EQ("404", route("PUT", "/api/softether/hubs//users/u/password"));
  EXPECT_EQ("404", route("DELETE", "/api/softether/hubs/a/b"));
  EXPECT_EQ("route 0", route("GET", "/api/soft%65ther/hubs"));
}

TEST(RouterTest, RefusesMalformedEncoding) {
  EXPECT_EQ("400", route("DELETE", "/api/softether/hubs/%ZZ"));
  EXPECT_EQ("400", route("DELETE", "/api/softether/hubs/abc%4"));
  EXPECT_EQ("400", route("DELETE", "/api/softether/hubs/abc%"));
  EXPECT_EQ("400", route("DELETE", "/api/softether/hubs/%C3"));        // cut sequence
  EXPECT_EQ("400", route("DELETE", "/api/softether/hubs/%FF"));        // never UTF-8
  EXPECT_EQ("400", route("DELETE", "/api/softether/hubs/%C0%AF"));     // overlong "/"
  EXPECT_EQ("400", route("DELETE", "/api/softether/hubs/%ED%A0%80"));  // surrogate
  EXPECT_EQ("400", route("GET", "/nothing/%"));
}

TEST(RouterTest, RefusesDotSegmentsInAnyWriting) {
  for (const char* target :
       {"/api/softether/hubs/..", "/api/softether/hubs/.", "/api/softether/hubs/%2e%2e",
        "/api/softether/hubs/%2E%2e", "/api/softether/hubs/.%2E", "/api/softether/hubs/%2e",
        "/api/softether/hubs/./users/u/password", "/api/softether/hubs/H/users/../password",
        "/api/softether/hubs/H/users/%2e%2e/password", "/api/./softether/hubs",
        "/api/softether/hubs/..?x=1", "/./", "/.."})
    EXPECT_EQ("400", route("PUT", target)) << target;
}

TEST(PercentDecodeTest, DecodesEachEscapeOnce) {
  EXPECT_EQ("a b/c", percent_decode("a%20b%2fc"));
  EXPECT_EQ("%41", percent_decode("%2541"));
  EXPECT_EQ("", percent_decode(""));
  EXPECT_EQ(std::string("\0", 1), percent_decode("%00"));
  EXPECT_EQ(std::nullopt, percent_decode("%g0"));
  EXPECT_EQ(std::nullopt, percent_decode("%0"));
}

}  // namespace
