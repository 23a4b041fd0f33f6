#pragma once

// The real HTTP server component, started in-process on 127.0.0.1 and a port
// the system picks, with BASE_DIR and the working directory set to a fresh
// temporary directory (PUBLIC_DIR created empty), SOFTETHER_HOST and
// SOFTETHER_PORT (and VPNCMD_SESSIONS) read from the environment,
// SOFTETHER_CONFIG_DIR set to BASE_DIR/softether (not created), the session
// table, the sign-in guard and the kept setup status empty, and no tool
// session held (none is left behind either). At most one may exist at a time:
// the paths, PANEL_SESSIONS and SIGN_INS are process-wide.
//
// As a gtest fixture:
//
//   class HubsTest : public HttpServerTest {};
//
//   TEST_F(HubsTest, ListsHubs) {
//     ToolScenario tool(base_dir(), ...);  // the stand-in tool, in BASE_DIR
//     HttpReply reply = signed_in_client().get("/api/softether/hubs");
//     EXPECT_EQ(200, reply.status);
//   }
//
// Or on its own, with limits of the test's choosing:
//
//   HttpServerOptions options;
//   options.request_timeout = std::chrono::seconds(1);
//   TestServer server(options);
//   RawConnection raw(server.port());

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "host/http_server.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

class TestServer {
 public:
  // `options.address` and `options.port` are replaced by 127.0.0.1 and 0.
  // Throws when the server cannot start.
  explicit TestServer(HttpServerOptions options = {});
  // Stops the server, returns to the earlier working directory and removes
  // the temporary directory.
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // BASE_DIR: where the credential file and the stand-in tool go.
  const std::filesystem::path& base_dir() const { return base_dir_path_; }
  std::uint16_t port() const { return server_.port(); }

  // A client without a session.
  HttpClient client() const;
  // A client holding a fresh valid session (opened with create_session(),
  // nothing else is done).
  HttpClient signed_in_client() const;
  // Writes the credential file with "SERVER_PASSWORD={password}" alone.
  void store_password(const std::string& password) const;

 private:
  TempDir base_dir_;
  // base_dir_ without symbolic links, as start-up would see it.
  std::filesystem::path base_dir_path_;
  std::filesystem::path previous_working_dir_;
  HttpServer server_;
};

// Gives each test a TestServer with the default options.
class HttpServerTest : public ::testing::Test {
 protected:
  const std::filesystem::path& base_dir() const { return server_.base_dir(); }
  std::uint16_t port() const { return server_.port(); }
  HttpClient client() const { return server_.client(); }
  HttpClient signed_in_client() const { return server_.signed_in_client(); }
  void store_password(const std::string& password) const { server_.store_password(password); }

  TestServer server_;
};
