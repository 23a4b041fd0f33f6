// First setup and sign-in against the sandbox's real VPN server: the panel
// in-process with a fresh base directory that holds no tool, so the real
// vpncmd is found on PATH.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "access/credential_file.h"
#include "bridge/process.h"
#include "e2e/real_server.h"
#include "support/http_test_server.h"

namespace {

class RealSetupTest : public HttpServerTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(restart_fresh_vpn_server()); }

  Json setup_status() const {
    HttpReply reply = client().get("/api/setup-status");
    EXPECT_EQ(200, reply.status) << reply.body;
    return reply.json();
  }

  // A client holding the session of `reply`, a session answer.
  HttpClient client_of(const HttpReply& reply) const {
    HttpClient client = this->client();
    client.set_bearer(reply.json()["session"].get<std::string>());
    return client;
  }

  // True when `client`'s session is admitted and the panel reaches the VPN
  // server with the password it holds.
  static bool reaches_server(const HttpClient& client) {
    HttpReply reply = client.get("/api/softether/status-info");
    EXPECT_EQ(200, reply.status) << reply.body;
    return reply.status == 200 && reply.json()["running"] == true;
  }
};

const Json kPending = {
    {"is_initialized", false}, {"needs_password_setup", true}, {"setup_code_required", false}};
const Json kInitialized = {
    {"is_initialized", true}, {"needs_password_setup", false}, {"setup_code_required", false}};

TEST_F(RealSetupTest, FirstPasswordOnFreshServer) {
  EXPECT_EQ(kPending, setup_status());

  // The password is trimmed before it reaches the server.
  HttpReply reply = client().post("/api/setup-initial-password", {{"password", "  first-pass  "}});
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(true, reply.json()["success"]);
  EXPECT_EQ(43u, reply.json()["session"].get<std::string>().size());

  EXPECT_TRUE(server_accepts("first-pass"));
  EXPECT_FALSE(server_accepts(""));
  EXPECT_EQ(std::optional<std::string>("first-pass"), load_server_password());
  EXPECT_TRUE(reaches_server(client_of(reply)));

  EXPECT_EQ(kInitialized, setup_status());
  reply = client().post("/api/setup-initial-password", {{"password", "second-pass"}});
  EXPECT_EQ(403, reply.status) << reply.body;
  EXPECT_TRUE(server_accepts("first-pass"));
}

TEST_F(RealSetupTest, SignInComparesWithStoredPassword) {
  ASSERT_EQ(200,
            client().post("/api/setup-initial-password", {{"password", "stored-pass"}}).status);

  HttpReply reply = client().post("/api/login", {{"password", "stored-pass"}});
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_TRUE(reaches_server(client_of(reply)));

  for (const char* offered : {"stored-pass ", "Stored-pass", "other-pass", ""}) {
    reply = client().post("/api/login", {{"password", offered}});
    EXPECT_EQ(401, reply.status) << offered;
    EXPECT_EQ("Неверный пароль администратора", reply.detail()) << offered;
  }
  EXPECT_EQ(std::optional<std::string>("stored-pass"), load_server_password());
}

// The server got its password from elsewhere and the panel stores none: the
// setup probe with the empty password is refused (the tool then waits for
// another password until the probe's time limit), and sign-in tries the
// offered password on the server and keeps it once the server accepts it.
TEST_F(RealSetupTest, SignInTakesOverPasswordSetElsewhere) {
  ProcessResult set = run_real_tool("", "ServerPasswordSet elsewhere-pass\n");
  ASSERT_TRUE(set.finished) << set.error;
  ASSERT_EQ(0, set.exit_code) << set.out;

  EXPECT_EQ(kInitialized, setup_status());

  HttpReply reply = client().post("/api/login", {{"password", "wrong-pass"}});
  EXPECT_EQ(401, reply.status) << reply.body;
  EXPECT_EQ("Неверный пароль администратора", reply.detail());
  EXPECT_EQ(std::nullopt, load_server_password());

  reply = client().post("/api/login", {{"password", "elsewhere-pass"}});
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ(std::optional<std::string>("elsewhere-pass"), load_server_password());
  EXPECT_TRUE(reaches_server(client_of(reply)));

  // From now on the stored password decides.
  EXPECT_EQ(kInitialized, setup_status());
  EXPECT_EQ(401, client().post("/api/login", {{"password", "wrong-pass"}}).status);
  EXPECT_EQ(200, client().post("/api/login", {{"password", "elsewhere-pass"}}).status);
}

// A fresh server accepts the empty password, yet signing in with it opens no
// session (one would outlive the first setup) and stores nothing.
TEST_F(RealSetupTest, EmptyPasswordSignInIsRefused) {
  HttpReply reply = client().post("/api/login", {{"password", ""}});
  EXPECT_EQ(401, reply.status) << reply.body;
  EXPECT_EQ(std::nullopt, load_server_password());
  EXPECT_FALSE(std::filesystem::exists(base_dir() / ".env"));
  EXPECT_EQ(kPending, setup_status());
}

// The tool splits its arguments at TAB, so what follows one in a password
// would become options of its own (/IN: and /OUT: read and write any file).
// Refused before any run: no file appears, nothing is stored, and the server
// keeps its empty password.
TEST_F(RealSetupTest, PasswordsCarryingOptionsReachNoTool) {
  const std::string leak = "\t/IN:/etc/hostname\t/OUT:public/leak.txt";
  const std::string tap = "\t/OUT:public/tap.txt";
  for (const std::string& payload : {leak, tap}) {
    HttpReply reply = client().post("/api/login", {{"password", payload}});
    EXPECT_EQ(401, reply.status) << reply.body;
    reply = client().post("/api/setup-initial-password", {{"password", payload}});
    EXPECT_EQ(400, reply.status) << reply.body;
  }
  for (const char* name : {"leak.txt", "tap.txt"}) {
    EXPECT_FALSE(std::filesystem::exists(base_dir() / "public" / name)) << name;
    EXPECT_FALSE(std::filesystem::exists(base_dir() / name)) << name;
    EXPECT_EQ(404, client().get(std::string("/static/") + name).status) << name;
  }
  EXPECT_EQ(std::nullopt, load_server_password());
  EXPECT_FALSE(std::filesystem::exists(base_dir() / ".env"));
  EXPECT_TRUE(server_accepts(""));
  EXPECT_EQ(kPending, setup_status());
}

// What the panel runs to give the server its empty password back when the
// first password cannot be saved: the command without its argument, and an
// empty line for each of its two prompts.
TEST_F(RealSetupTest, PasswordSetWithEmptyAnswersRestoresTheEmptyPassword) {
  ProcessResult set = run_real_tool("", "ServerPasswordSet restore-pass\n");
  ASSERT_EQ(0, set.exit_code) << set.out;
  ASSERT_FALSE(server_accepts(""));
  ProcessResult back = run_real_tool("restore-pass", "ServerPasswordSet\n\n\n");
  ASSERT_TRUE(back.finished) << back.error;
  EXPECT_NE(std::string::npos, back.out.find("The command completed successfully")) << back.out;
  EXPECT_TRUE(server_accepts(""));
}

}  // namespace
