/*
 * Points process-wide paths and tables at a fresh temporary directory, then runs a real server on
 * them for the lifetime of the object. The order matters at both ends: state left by an earlier
 * test is emptied before the server starts, and the server is stopped before the held tool
 * sessions are closed.
 */
#include "support/http_test_server.h"

#include <fstream>
#include <stdexcept>
#include <utility>

#include "access/panel_sessions.h"
#include "access/setup.h"
#include "access/sign_in_guard.h"
#include "bridge/session_pool.h"
#include "core/settings.h"
#include "host/startup.h"

namespace {

HttpServerOptions on_loopback(HttpServerOptions options) {
  options.address = "127.0.0.1";
  options.port = 0;
  return options;
}

}  // namespace

TestServer::TestServer(HttpServerOptions options)
    : base_dir_path_(std::filesystem::canonical(base_dir_.path())),
      previous_working_dir_(std::filesystem::current_path()),
      server_(on_loopback(std::move(options))) {
  prepare_base_dir(base_dir_path_);
  // Never the machine's own VPN server configuration.
  SOFTETHER_CONFIG_DIR = base_dir_path_ / "softether";
  PANEL_SESSIONS.clear();
  // Held sessions of an earlier test would answer with its tool.
  TOOL_SESSIONS.close_all();
  SIGN_INS.clear();
  forget_setup_status();
  server_.start();
}

TestServer::~TestServer() {
  server_.stop();
  TOOL_SESSIONS.close_all();
  std::error_code ignored;
  // The working directory is left before the members are destroyed, since base_dir_ then removes
  // its directory. The error_code overload keeps a failure from throwing out of the destructor.
  std::filesystem::current_path(previous_working_dir_, ignored);
}

HttpClient TestServer::client() const { return HttpClient(port()); }

HttpClient TestServer::signed_in_client() const {
  HttpClient client(port());
  client.set_bearer(create_session());
  return client;
}

void TestServer::store_password(const std::string& password) const {
  std::ofstream file(ENV_FILE, std::ios::binary | std::ios::trunc);
  file << "SERVER_PASSWORD=" << password << '\n';
  // Flushing here brings out a write error that the stream's destructor would swallow.
  if (!file.flush()) throw std::runtime_error("cannot write " + ENV_FILE.string());
}
