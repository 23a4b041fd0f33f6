// The service host over a real socket: routing, the order of the checks, the
// cross-origin policy, the entry page, the front-end files and the API
// description.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "access/panel_sessions.h"
#include "core/settings.h"
#include "host/host_settings.h"
#include "host/routes.h"
#include "support/http_client.h"
#include "support/http_test_server.h"
#include "support/tool_scenario.h"

namespace fs = std::filesystem;

namespace {

// Sends requests to a running HTTP server, through the test client or as raw text on a socket, and
// checks status, headers, body and log output. Tests first put what they need in place: front-end
// files under base_dir(), scripted tool answers, a stored password or a session. The requests
// follow, and the replies are compared with fixed values. The origin tests also depend on the
// global CORS_ORIGINS, which has to be empty again when a test ends. Tests that hold tool runs
// have to release them before they wait for the replies.
class HostTest : public HttpServerTest {
 protected:
  // The name may contain directories, such as "css/app.css". A second call with the same name
  // replaces the content, which the entry page test uses to change a page between requests.
  void write_public(const fs::path& name, const std::string& content) {
    fs::path file = base_dir() / "public" / name;
    fs::create_directories(file.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any request can ask for it. Binary mode keeps the byte count equal to content.size()
    // on Windows too.
    std::ofstream(file, std::ios::binary) << content;
  }
};

// One request and the status and detail it must get.
struct RouteCase {
  const char* method;
  const char* target;
  // nullopt means the request is made without a body, which is a different case from an empty or
  // malformed one.
  std::optional<std::string> body;
  // Chooses between a client with a session and one without, so the same target can be tried both
  // ways.
  bool signed_in;
  int status;
  const char* detail;
};

// The first check that fails decides the answer. DELETE on the hub list gives 405 with or without
// a session, so the method is checked before the session. POST of "[]" without a session gives 401
// and not 422, so the body is judged last.
TEST_F(HostTest, ChecksRouteThenSessionThenBody) {
  // The rows also fix some edge cases: a trailing slash makes a different path (404), "%ZZ" is no
  // valid percent escape (400), and a token in the query string does not count as credentials
  // (401).
  const RouteCase cases[] = {
      {"GET", "/api/nothing", std::nullopt, true, 404, "Not Found"},
      {"GET", "/nothing", std::nullopt, false, 404, "Not Found"},
      {"GET", "/api/softether/hubs/", std::nullopt, true, 404, "Not Found"},
      {"DELETE", "/api/softether/hubs", std::nullopt, true, 405, "Method Not Allowed"},
      {"DELETE", "/api/softether/hubs", std::nullopt, false, 405, "Method Not Allowed"},
      {"POST", "/", std::nullopt, false, 405, "Method Not Allowed"},
      {"PATCH", "/api/login", "{}", false, 405, "Method Not Allowed"},
      {"GET", "/api/softether/hubs/%ZZ/users", std::nullopt, true, 400, "Bad Request"},
      {"POST", "/api/server/reset-settings", std::nullopt, false, 401, "No credentials"},
      {"GET", "/api/softether/hubs?token=x", std::nullopt, false, 401, "No credentials"},
      {"POST", "/api/softether/hubs", "[]", false, 401, "No credentials"},
      {"POST", "/api/system/change-password", "not json", false, 401, "No credentials"},
      {"PUT", "/api/softether/hubs/H/password", std::nullopt, false, 401, "No credentials"},
  };
  for (const RouteCase& c : cases) {
    // A new client for each row, so that nothing set for one case carries over to the next.
    HttpClient http = c.signed_in ? signed_in_client() : client();
    HttpReply reply = http.request(c.method, c.target, c.body);
    EXPECT_EQ(c.status, reply.status) << c.method << " " << c.target;
    EXPECT_EQ(c.detail, reply.detail()) << c.method << " " << c.target;
    EXPECT_EQ("application/json", reply.header("Content-Type")) << c.method << " " << c.target;
  }
}

// A dot segment is refused by the router, however it is written, so that no
// handler sees "." or ".." as a hub, user or file name.
TEST_F(HostTest, RefusesDotSegmentsBeforeAnyHandler) {
  // Set up before the requests so that runs() at the end can show whether any of them got as far
  // as the tool.
  ToolScenario tool(base_dir());
  HttpClient http = signed_in_client();
  // The segment appears plain, fully escaped, half escaped and in either letter case, and it
  // stands in the middle, at the end and in front of a query. A check made only before or only
  // after decoding would miss some of these.
  const std::pair<const char*, const char*> cases[] = {
      {"GET", "/api/softether/hubs/DEFAULT/users/.."},
      {"GET", "/api/softether/hubs/DEFAULT/users/."},
      {"PUT", "/api/softether/hubs/DEFAULT/users/%2e%2e/password"},
      {"PUT", "/api/softether/hubs/DEFAULT/users/%2E%2e/password"},
      {"PUT", "/api/softether/hubs/DEFAULT/users/.%2E/password"},
      {"GET", "/api/softether/hubs/./users"},
      {"GET", "/api/softether/hubs/%2e/users"},
      {"DELETE", "/api/softether/hubs/.."},
      {"GET", "/api/softether/logs/.."},
      {"GET", "/api/softether/../softether/hubs"},
      {"GET", "/api/./softether/hubs"},
      {"GET", "/api/softether/hubs/DEFAULT/users/..?x=1"},
  };
  for (const auto& [method, target] : cases) {
    // Each request carries a valid JSON object and a session, so the 400 can only come from the
    // path.
    HttpReply reply = http.request(method, target, std::string("{}"));
    EXPECT_EQ(400, reply.status) << method << " " << target;
    EXPECT_EQ("Bad Request", reply.detail()) << method << " " << target;
  }
  EXPECT_TRUE(tool.runs().empty());
}

// The Allow header is made for the path and not for the server as a whole. This test writes no
// a.css, so the static path names its methods without the file being there.
TEST_F(HostTest, NamesTheMethodsOfAPath) {
  EXPECT_EQ("GET, POST", client().request("DELETE", "/api/softether/hubs").header("Allow"));
  EXPECT_EQ("GET, HEAD", client().request("PUT", "/static/a.css").header("Allow"));
}

TEST_F(HostTest, RefusesBadBodiesOnlyWithASession) {
  HttpClient http = signed_in_client();
  // An array is valid JSON but not an object, so it passes parsing and fails the shape check, with
  // "body" as the whole location.
  HttpReply reply = http.post("/api/softether/hubs", Json::array());
  EXPECT_EQ(422, reply.status);
  EXPECT_EQ(
      R"([{"loc":["body"],"msg":"Тело запроса должно быть объектом JSON","type":"object_type"}])",
      reply.detail());

  // An empty body is reported as "missing", not as a JSON syntax error.
  reply = http.request("PUT", "/api/softether/hubs/H/password", "");
  EXPECT_EQ(422, reply.status);
  EXPECT_EQ("missing", reply.json()["detail"][0]["type"]);

  // Errors are collected instead of stopping at the first: "name" is accepted, 4.5 is no whole
  // number for the port, and the five absent fields are added, which makes six.
  reply = http.post("/api/softether/cascade", {{"name", "c"}, {"port", 4.5}});
  EXPECT_EQ(422, reply.status);
  EXPECT_EQ(6u, reply.json()["detail"].size());  // five missing, one mistyped

  reply = client().post("/api/login", Json::array());
  EXPECT_EQ(422, reply.status) << "sign-in needs no session";
}

// Lists `origins` in CORS_ORIGINS for the life of the object.
class ListedOrigins {
 public:
  // CORS_ORIGINS is a global that the server reads, so the object has to be alive while the
  // requests are sent.
  explicit ListedOrigins(std::vector<std::string> origins) { CORS_ORIGINS = std::move(origins); }
  // Clears the list instead of restoring an earlier one. Two of these objects must therefore not
  // overlap: the first to go would empty the list for the other.
  ~ListedOrigins() { CORS_ORIGINS.clear(); }
};

// Relies on CORS_ORIGINS being empty, which is why the tests that fill it have to clean up after
// themselves.
TEST_F(HostTest, GivesOtherOriginsNothingByDefault) {
  HttpClient http = client();
  for (const char* origin : {"http://evil.example", "null", "http://127.0.0.1:8080"}) {
    http.set_header("Origin", origin);
    // The targets cover a route that needs a session, an unknown path, the entry page and the
    // public description, so refusals are checked as well as successes.
    for (const char* target : {"/api/softether/hubs", "/api/nothing", "/", "/openapi.json"}) {
      HttpReply reply = http.get(target);
      // Looks for the prefix and not for single names, so that any header of the cross-origin
      // family fails the test.
      for (const auto& [name, value] : reply.headers)
        EXPECT_FALSE(name.starts_with("Access-Control-")) << origin << " " << target << " " << name;
    }
    // A preflight is no preflight: the route answers, and allows nothing.
    HttpReply reply = http.request("OPTIONS", "/api/login", std::nullopt,
                                   {{"Access-Control-Request-Method", "POST"}});
    EXPECT_EQ(405, reply.status) << origin;
    EXPECT_FALSE(reply.has_header("Access-Control-Allow-Origin")) << origin;
  }
}

TEST_F(HostTest, AllowsOnlyTheListedOrigins) {
  // "null" is listed on purpose. The refusal of that origin further down then shows a rule of its
  // own and not just a missing entry.
  ListedOrigins listed({"https://admin.example:8443", "null"});
  const Headers preflight = {{"Origin", "https://admin.example:8443"},
                             {"Access-Control-Request-Method", "DELETE"},
                             {"Access-Control-Request-Headers", "authorization,content-type"}};
  // The unknown path gets the same 204 and the same headers as the real one, so a preflight answer
  // does not reveal which routes exist.
  for (const char* target : {"/api/softether/hubs", "/api/nothing"}) {
    HttpReply reply = client().request("OPTIONS", target, std::nullopt, preflight);
    EXPECT_EQ(204, reply.status) << target;
    EXPECT_EQ("https://admin.example:8443", reply.header("Access-Control-Allow-Origin"));
    EXPECT_EQ("GET, POST, PUT, DELETE", reply.header("Access-Control-Allow-Methods"));
    EXPECT_EQ("Authorization, Content-Type", reply.header("Access-Control-Allow-Headers"));
    EXPECT_EQ("600", reply.header("Access-Control-Max-Age"));
    EXPECT_FALSE(reply.has_header("Access-Control-Allow-Credentials"));
    // The answer depends on the Origin header, and Vary tells caches not to give one origin's
    // answer to another.
    EXPECT_EQ("Origin", reply.header("Vary"));
  }

  HttpClient http = client();
  http.set_header("Origin", "https://admin.example:8443");
  // Errors need the header too: without it a browser hides even the status of a 401 or 404 from
  // the calling page.
  for (const char* target : {"/api/softether/hubs", "/api/nothing", "/", "/openapi.json"})
    EXPECT_EQ("https://admin.example:8443", http.get(target).header("Access-Control-Allow-Origin"))
        << target;

  // Exact match only, and never the opaque origin, even when listed.
  for (const char* origin : {"https://admin.example", "https://ADMIN.example:8443",
                             "https://admin.example:8443.evil.example", "null"}) {
    // The near misses are a missing port, different letter case and a longer host that begins with
    // the listed text. A prefix or case-blind comparison would let one of them through.
    http.set_header("Origin", origin);
    HttpReply reply = http.get("/api/nothing");
    EXPECT_FALSE(reply.has_header("Access-Control-Allow-Origin")) << origin;
    // Vary is sent on a refusal as well, since a cached answer without the allow header must not
    // be reused for the listed origin.
    EXPECT_EQ("Origin", reply.header("Vary")) << origin;
  }
}

TEST_F(HostTest, AsksChangeRequestsForJson) {
  // A Content-Type of "" sends none.
  struct Case {
    const char* method;
    const char* target;
    std::optional<std::string> body;
    const char* type;
    int status;
  };
  // The type is checked before the content: "{}" as text would give 415, while "{}" as JSON
  // reaches the field checks and gives 422. The type is compared without regard to case and may
  // carry a charset. On a route that takes no body, either a body or a foreign type is enough for
  // 415. A GET is not checked.
  const Case cases[] = {
      {"POST", "/api/login", R"({"password":"x"})", "text/plain", 415},
      {"POST", "/api/login", R"({"password":"x"})", "application/x-www-form-urlencoded", 415},
      {"POST", "/api/login", R"({"password":"x"})", "", 415},
      {"POST", "/api/login", std::nullopt, "", 415},
      {"POST", "/api/login", R"({})", "Application/JSON; charset=utf-8", 422},
      {"POST", "/api/softether/hubs", R"({"hub_name":"H"})", "text/plain", 415},
      {"PUT", "/api/softether/hubs/H/password", std::nullopt, "", 415},
      // A route that takes no body: called bare, as the front-end's buttons do.
      {"POST", "/api/softether/hubs/H/online", std::nullopt, "", 200},
      {"POST", "/api/softether/hubs/H/online", "x", "", 415},
      {"POST", "/api/softether/hubs/H/online", std::nullopt, "text/plain", 415},
      {"DELETE", "/api/softether/hubs/H", std::nullopt, "", 200},
      {"GET", "/api/softether/hubs", std::nullopt, "text/plain", 200},
  };
  store_password("secret");
  ToolScenario tool(base_dir());
  // Two commands (Hub, then the change), each with its success marker.
  tool.on_any().succeed("The command completed successfully.\n\n");
  for (const Case& c : cases) {
    // The request is written by hand so that the Content-Type is exactly that of the case, or
    // absent, with no default added by a client.
    std::string wire = std::string(c.method) + " " + c.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                       "Authorization: Bearer " + create_session() + "\r\nConnection: close\r\n";
    // Tests the first character, so the empty string leaves the header out entirely.
    if (*c.type) wire += std::string("Content-Type: ") + c.type + "\r\n";
    // Without a body there is no Content-Length either, which makes the request truly bare. The
    // body "x" gives a length of 1.
    if (c.body) wire += "Content-Length: " + std::to_string(c.body->size()) + "\r\n";
    wire += "\r\n" + c.body.value_or("");
    RawConnection raw(port());
    raw.send(wire);
    std::optional<HttpReply> reply = raw.read_reply(std::chrono::seconds(10));
    // Has to stop the test here, because the lines below dereference the reply.
    ASSERT_TRUE(reply) << c.method << " " << c.target;
    EXPECT_EQ(c.status, reply->status) << c.method << " " << c.target << " " << c.type;
    if (c.status == 415) {
      EXPECT_EQ("Unsupported Media Type", reply->detail());
    }
  }
}

TEST_F(HostTest, SendsTheSecurityHeadersOnEveryAnswer) {
  // With these two files some targets succeed, while none.js and the API paths fail, so both kinds
  // of answer are checked for the headers.
  write_public("index.html", "<p>page</p>");
  write_public("favicon.svg", "<svg/>");
  for (const char* target : {"/", "/static/favicon.svg", "/static/none.js", "/openapi.json",
                             "/api/softether/hubs", "/api/nothing"}) {
    HttpReply reply = client().get(target);
    EXPECT_EQ("default-src 'self'; frame-ancestors 'none'; object-src 'none'; base-uri 'none'",
              reply.header("Content-Security-Policy"))
        << target;
    EXPECT_EQ("DENY", reply.header("X-Frame-Options")) << target;
    EXPECT_EQ("nosniff", reply.header("X-Content-Type-Options")) << target;
    EXPECT_EQ("no-referrer", reply.header("Referrer-Policy")) << target;
    // Only API answers forbid caching. For the other targets the expected empty string stands for
    // a header that was not sent.
    EXPECT_EQ(std::string_view(target).starts_with("/api/") ? "no-store" : "",
              reply.header("Cache-Control"))
        << target;
  }
  // Answers of the HTTP layer itself too.
  RawConnection raw(port());
  // The Host names a server this one does not answer for, which gives 421. The target lies under
  // /api/, so no-store is expected even on this early refusal.
  raw.send("GET /api/nothing HTTP/1.1\r\nHost: rebound.example\r\n\r\n");
  std::optional<HttpReply> refused = raw.read_reply(std::chrono::seconds(5));
  ASSERT_TRUE(refused);
  EXPECT_EQ(421, refused->status);
  EXPECT_EQ("DENY", refused->header("X-Frame-Options"));
  EXPECT_EQ("no-store", refused->header("Cache-Control"));
}

TEST_F(HostTest, LogsChangeRequestsWithoutTokensOrBodies) {
  HttpClient http = client();
  // The session is created by hand so that the token's text is known and can be searched for in
  // the log.
  const std::string token = create_session();
  http.set_bearer(token);
  // From here until GetCapturedStderr() the error output is collected, so the searches below see
  // only what these four requests log.
  testing::internal::CaptureStderr();
  http.post("/api/login", {{"password", "Guess-Secret-77"}});
  // The escaped slash stays inside one path segment, so the request matches the hub route. The log
  // must show the route's pattern, {hub_name}, and not the value the client sent.
  http.request("DELETE", "/api/softether/hubs/%2Fx", std::nullopt);
  http.get("/api/softether/hubs");
  http.get("/api/nothing");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, log.find("info: change POST /api/login from 127.0.0.1: "));
  EXPECT_NE(std::string::npos,
            log.find("info: change DELETE /api/softether/hubs/{hub_name} from 127.0.0.1: "));
  EXPECT_EQ(std::string::npos, log.find("GET")) << "reads are not changes";
  EXPECT_EQ(std::string::npos, log.find("Guess-Secret-77"));
  EXPECT_EQ(std::string::npos, log.find(token));
}

TEST_F(HostTest, NamesIpv4ClientsOfADualStackSocketByTheirIpv4Address) {
  HttpServerOptions options;
  options.address = "::";
  // Port 0 lets the system choose a free port, and dual.port() tells which one it was.
  options.port = 0;
  HttpServer dual(options);
  try {
    dual.start();
  } catch (const std::system_error&) {
    // Start fails with a system_error where the address cannot be bound. That says nothing about
    // the log format, so the test is skipped and not failed.
    GTEST_SKIP() << "no IPv6 here";
  }
  testing::internal::CaptureStderr();
  HttpClient(dual.port()).post("/api/login", Json::array());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, log.find("change POST /api/login from 127.0.0.1: 422")) << log;
}

TEST_F(HostTest, ServesTheEntryPageWhileItExists) {
  // Asked before any file is written: a missing page is a 404 with its own detail, not a failure
  // of the server.
  HttpReply reply = client().get("/");
  EXPECT_EQ(404, reply.status);
  EXPECT_EQ("index.html not found", reply.detail());

  write_public("index.html", "<p>first</p>");
  reply = client().get("/?lang=ru");
  EXPECT_EQ(200, reply.status);
  EXPECT_EQ("<p>first</p>", reply.body);
  EXPECT_EQ("text/html; charset=utf-8", reply.header("Content-Type"));

  // Replaced while the server runs. The next request must return the new text under both
  // addresses, so a page kept in memory from the first request would fail here.
  write_public("index.html", "<p>second</p>");
  EXPECT_EQ("<p>second</p>", client().get("/").body);
  EXPECT_EQ("<p>second</p>", client().get("/static/index.html").body);

  fs::remove(base_dir() / "public" / "index.html");
  EXPECT_EQ(404, client().get("/").status);
  EXPECT_EQ(404, client().get("/api/nothing").status) << "the API is unaffected";
}

TEST_F(HostTest, ServesFrontEndFiles) {
  write_public("css/app.css", "body{}");
  // The query, often used to get past a browser's cache, plays no part in finding the file.
  HttpReply reply = client().get("/static/css/app.css?v=3");
  EXPECT_EQ(200, reply.status);
  EXPECT_EQ("body{}", reply.body);
  EXPECT_EQ("text/css; charset=utf-8", reply.header("Content-Type"));

  // HEAD announces the length that GET would send, 6 for "body{}", but sends no body.
  reply = client().head("/static/css/app.css");
  EXPECT_EQ(200, reply.status);
  EXPECT_EQ("6", reply.header("Content-Length"));
  EXPECT_EQ("", reply.body);

  EXPECT_EQ(405, client().post("/static/css/app.css").status);
  EXPECT_EQ(405, client().del("/static/css/app.css").status);
}

// Every attempt gets the same plain 404, so the answer does not tell a forbidden file from one
// that does not exist. Dot segments give 404 here, unlike the 400 under /api/.
TEST_F(HostTest, NeverServesOutsideThePublicDirectory) {
  store_password("secret-password");
  write_public("sub/inner.txt", "inner");
  // Has to exist, so that the variants of its name in the list (a stream suffix, a trailing dot)
  // are refused for their form. Windows would otherwise open the real file for them.
  write_public("index.html", "page");
  // Where no symbolic link can be made (wine, Windows without the
  // privilege), "env-link" names nothing, which must give 404 as well.
  std::error_code no_links;
  // The overload with an error code does not throw, so the test goes on where links cannot be
  // made.
  fs::create_symlink(base_dir() / ".env", base_dir() / "public" / "env-link", no_links);
  // The list covers plain and escaped dots, escaped and plain backslashes, a path that first
  // enters a real directory, an absolute path after decoding, a link, directories, a zero byte and
  // a Windows device name.
  for (const char* target : {
           "/static/../.env",
           "/static/%2e%2e/.env",
           "/static/%2E%2E%2F.env",
           "/static/..%2f.env",
           "/static/.%2e/.env",
           "/static/sub/../../.env",
           "/static/..%5c.env",
           "/static/..\\.env",
           "/static/%2F.env",
           "/static/env-link",
           "/static/",
           "/static/sub",
           "/static/sub/",
           "/static/%00",
           "/static/NUL",
           "/static/index.html::$DATA",
           "/static/index.html.",
           "/static",
       }) {
    HttpReply reply = client().get(target);
    EXPECT_EQ(404, reply.status) << target;
    EXPECT_EQ("Not Found", reply.detail()) << target;
    EXPECT_EQ(std::string::npos, reply.body.find("secret-password")) << target;
  }
  // The counterpart to the refusals: a file in a subdirectory is still served, so the 404s above
  // do not come from refusing everything.
  EXPECT_EQ("inner", client().get("/static/sub/inner.txt").body);
}

TEST_F(HostTest, DescribesTheApi) {
  HttpReply reply = client().get("/openapi.json");
  ASSERT_EQ(200, reply.status);
  Json description = reply.json();
  EXPECT_EQ("Tarnwick Server Admin", description["info"]["title"]);
  EXPECT_EQ("2.0.0", description["info"]["version"]);
  EXPECT_TRUE(description["openapi"].get<std::string>().starts_with("3."));

  // Each path item is keyed by method, so a path with GET and POST adds two. The sum has to match
  // the route count, which catches a route that is missing from the description.
  std::size_t operations = 0;
  for (const auto& [path, item] : description["paths"].items()) operations += item.size();
  EXPECT_EQ(kApiRouteCount, operations);

  const Json& bridge = description["paths"]["/api/softether/bridge/{hub}/{interface}"]["delete"];
  // Must hold before the elements are read by index. The parameters are expected in the order in
  // which they stand in the path.
  ASSERT_EQ(2u, bridge["parameters"].size());
  EXPECT_EQ("hub", bridge["parameters"][0]["name"]);
  EXPECT_EQ("interface", bridge["parameters"][1]["name"]);
  EXPECT_EQ(255, bridge["parameters"][0]["schema"]["maxLength"]);

  const Json& login = description["paths"]["/api/login"]["post"];
  EXPECT_EQ("#/components/schemas/LoginRequest",
            login["requestBody"]["content"]["application/json"]["schema"]["$ref"]);
  // Sign-in is open to callers without a session, so it must not ask for credentials, while the
  // hub list further down must.
  EXPECT_FALSE(login.contains("security"));
  EXPECT_TRUE(login["responses"].contains("200"));
  // An answer with status 204 has no body, so the description must list neither a 200 nor any
  // content for it.
  const Json& logout = description["paths"]["/api/logout"]["post"]["responses"];
  EXPECT_TRUE(logout.contains("204")) << logout;
  EXPECT_FALSE(logout.contains("200")) << logout;
  EXPECT_FALSE(logout["204"].contains("content")) << logout;
  EXPECT_TRUE(description["paths"]["/api/softether/hubs"]["get"].contains("security"));

  const Json& schemas = description["components"]["schemas"];
  for (const char* name :
       {"LoginRequest", "InitialSetupRequest", "ChangePasswordRequest", "DDNSSettings",
        "LocalBridge", "CascadeConnection", "AdminIpSettings", "IpsecSettings", "ProtocolSwitch",
        "Listener", "CertRegeneration", "CertImport", "SnapshotRequest", "RestoreConfirmation"})
    EXPECT_TRUE(schemas.contains(name)) << name;
  EXPECT_EQ(443, schemas["CascadeConnection"]["properties"]["port"]["default"]);
  EXPECT_EQ(65535, schemas["Listener"]["properties"]["port"]["maximum"]);
  EXPECT_EQ(64 * 4, schemas["CertRegeneration"]["properties"]["common_name"]["maxLength"]);

  // Every body is described field by field, and every path value by its kind.
  for (const auto& [path, item] : description["paths"].items()) {
    for (const auto& [method, operation] : item.items()) {
      const std::string name = method + " " + path;
      if (operation.contains("requestBody")) {
        // A schema written in place has no "$ref" and yields "", which the next check rejects.
        // Bodies therefore have to refer to a named schema.
        const std::string ref =
            operation["requestBody"]["content"]["application/json"]["schema"].value("$ref", "");
        ASSERT_TRUE(ref.starts_with("#/components/schemas/")) << name;
        // Cuts off the prefix: "#/components/schemas/LoginRequest" leaves "LoginRequest", the key
        // to look up.
        const Json& schema = schemas[ref.substr(std::string("#/components/schemas/").size())];
        EXPECT_FALSE(schema.contains("additionalProperties")) << name;
        for (const auto& [key, property] : schema["properties"].items())
          EXPECT_TRUE(property.contains("type") && property.contains("description"))
              << name << " " << key;
      }
      // Operations without parameters give an empty array, so the loop simply does not run for
      // them.
      for (const Json& parameter : operation.value("parameters", Json::array()))
        EXPECT_TRUE(parameter.contains("description")) << name << " " << parameter["name"];
    }
  }
  const Json& user = schemas["NewUser"];
  EXPECT_EQ(Json::array({"username", "password"}), user["required"]);
  EXPECT_EQ("Срок действия", user["properties"]["expires"]["description"]);
  // The type is a pair because the field may be null as well as text.
  EXPECT_EQ(Json::array({"string", "null"}), user["properties"]["expires"]["type"]);
  EXPECT_EQ(100, schemas["Quota"]["properties"]["warn_percent"]["maximum"]);
  EXPECT_EQ(65535, schemas["UdpPorts"]["properties"]["ports"]["items"]["maximum"]);
  const Json& listener = description["paths"]["/api/softether/listeners/{port}"]["delete"];
  // Compares the whole object, so an additional key fails the test just as a wrong limit does.
  EXPECT_EQ(Json({{"type", "integer"}, {"minimum", 1}, {"maximum", 65535}}),
            listener["parameters"][0]["schema"]);
}

TEST_F(HostTest, KeepsConnectionsAlive) {
  write_public("a.txt", "A");
  RawConnection raw(port());
  // All three requests use the same socket. Had the server closed it after a reply, the next send
  // or read would fail.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(raw.send("GET /static/a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    std::optional<HttpReply> reply = raw.read_reply(std::chrono::seconds(5));
    ASSERT_TRUE(reply) << "request " << i;
    EXPECT_EQ("A", reply->body);
  }
  // Two requests sent at once are answered in order.
  ASSERT_TRUE(
      raw.send("GET /api/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
               "HEAD /static/a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
  std::optional<HttpReply> first = raw.read_reply(std::chrono::seconds(5));
  // The reader has to be told that this answers a HEAD: the reply announces one byte that never
  // comes, and it would otherwise wait for it.
  std::optional<HttpReply> second = raw.read_reply(std::chrono::seconds(5), /*head=*/true);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(404, first->status);
  EXPECT_EQ(200, second->status);
  EXPECT_EQ("1", second->header("Content-Length"));
  // The second request asked for the close, so the connection ends only after both answers have
  // been sent.
  EXPECT_TRUE(raw.closed_by_peer(std::chrono::seconds(5)));
}

// HTTP/1.0 closes after each answer by default, the reverse of HTTP/1.1, and a client has to ask
// for keep-alive explicitly.
TEST_F(HostTest, ClosesHttp10ConnectionsUnlessAskedToKeepThem) {
  RawConnection once(port());
  ASSERT_TRUE(once.send("GET /api/nothing HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"));
  ASSERT_TRUE(once.read_reply(std::chrono::seconds(5)));
  EXPECT_TRUE(once.closed_by_peer(std::chrono::seconds(5)));

  RawConnection kept(port());
  ASSERT_TRUE(
      kept.send("GET /api/nothing HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n"));
  std::optional<HttpReply> reply = kept.read_reply(std::chrono::seconds(5));
  ASSERT_TRUE(reply);
  EXPECT_EQ("keep-alive", reply->header("Connection"));
  // Waits up to 200 milliseconds for a close that must not come.
  EXPECT_FALSE(kept.closed_by_peer(std::chrono::milliseconds(200)));
}

TEST_F(HostTest, SlowToolRunsHoldUpNoOtherRequest) {
  ToolScenario tool(base_dir());
  tool.on_any().wait_for_release().succeed();
  // Shared by all the threads below by reference, so it is declared before the futures and
  // outlives them.
  HttpClient http = signed_in_client();

  constexpr int kSlow = 8;
  std::vector<std::future<int>> slow;
  for (int i = 0; i < kSlow; ++i)
    slow.push_back(
        std::async(std::launch::async, [&http] { return http.get("/api/softether/hubs").status; }));
  // As many runs at once as there are sessions to run them on (one-off runs
  // have no such bound), however slow the machine is to start them.
  const int side_by_side = VPNCMD_SESSIONS > 0 ? std::min(VPNCMD_SESSIONS, kSlow) : kSlow;
  // The result is kept and not asserted. Leaving the test here would destroy the futures, and
  // those of std::async wait for their threads, which are still held by the tool.
  const bool all_held = tool.wait_until_held(side_by_side, std::chrono::seconds(30));
  EXPECT_TRUE(all_held) << "the runs took turns instead of running side by side";

  // While they are all held, the quick requests are answered (within far
  // less than the minute the held runs may wait).
  if (all_held) {
    HttpClient quick(port());
    // Turns a blocked server into a failed request after ten seconds, while the tool runs are
    // still being held.
    quick.set_timeout(std::chrono::seconds(10));
    EXPECT_EQ(404, quick.get("/api/nothing").status);
    EXPECT_EQ(200, quick.get("/openapi.json").status);
  }

  // Has to come before the get() calls, which would otherwise wait for runs that nobody lets go.
  // Runs that had to queue for a session can finish now too.
  tool.release();
  for (auto& request : slow) EXPECT_EQ(200, request.get());
  // One command for each request: none was dropped, repeated or answered from another's result.
  EXPECT_EQ(std::size_t{kSlow}, tool.commands().size());
}

}  // namespace
