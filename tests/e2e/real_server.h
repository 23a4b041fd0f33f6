#pragma once

// Helpers for the end-to-end tests against the sandbox's real VPN server:
// running the real tool directly, restarting the server fresh, and signing in
// to the panel in front of it. Every end-to-end test shares one server, whose
// administrator password other tests may have set; these helpers cope with
// whatever they find.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bridge/process.h"
#include "support/http_client.h"

// The administrator password these tests give a server that has none.
inline constexpr const char* kManageE2ePassword = "manage-e2e-pass";

// Runs the real tool at the sandbox's server, as the panel does, with `script`
// on its standard input. A refused password makes the tool prompt and spin,
// so the run then ends by its time limit.
inline ProcessResult run_real_tool(const std::string& password, const std::string& script) {
  const char* tool = std::getenv("TARNWICK_VPNCMD");
  ProcessOptions options;
  options.input = script;
  options.timeout = std::chrono::seconds(5);
  options.search_path = tool == nullptr;
  return run_process({tool ? tool : "vpncmd", "127.0.0.1:5555", "/SERVER", "/PASSWORD:" + password},
                     options);
}

// True when the sandbox's server takes `password` for its administrator.
inline bool server_accepts(const std::string& password) {
  ProcessResult run = run_real_tool(password, "ServerInfoGet\n");
  return run.finished && run.exit_code == 0;
}

// Restarts the sandbox's VPN server on an empty state: DEFAULT as its only
// hub and no administrator password. Fails the test when it cannot.
inline void restart_fresh_vpn_server() {
  const char* bin = std::getenv("TARNWICK_SANDBOX_BIN");
  ASSERT_NE(nullptr, bin) << "not inside the sandbox (tests/sandbox/run-in-sandbox.sh)";
  ProcessOptions options;
  options.timeout = std::chrono::seconds(90);
  options.capture = false;
  ProcessResult result = run_process({std::string(bin) + "/fresh-vpnserver"}, options);
  ASSERT_TRUE(result.finished) << result.error;
  ASSERT_EQ(0, result.exit_code);
}

// Signs `client` in: with kManageE2ePassword when the server has it already
// (the panel then takes it over), else through the initial password setup
// while the server has none; when another test has left a different password
// on the server, the server is restarted fresh first. Sign-in comes first
// because the setup status waits out its time limit on a server that has a
// password the panel does not know.
inline void sign_in_to_real_server(HttpClient& client) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    HttpReply reply = client.post("/api/login", Json{{"password", kManageE2ePassword}});
    if (reply.status != 200) {
      HttpReply status = client.get("/api/setup-status");
      ASSERT_EQ(200, status.status) << status.body;
      if (status.json()["needs_password_setup"] == true)
        reply = client.post("/api/setup-initial-password", Json{{"password", kManageE2ePassword}});
    }
    if (reply.status == 200) {
      client.set_bearer(reply.json()["session"].get<std::string>());
      return;
    }
    restart_fresh_vpn_server();
  }
  FAIL() << "cannot sign in to the sandbox's VPN server";
}
