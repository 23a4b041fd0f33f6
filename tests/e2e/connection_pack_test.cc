// The connection pack against the real server and a real client: Debian's
// OpenVPN client connects with the downloaded profile as it is and carries
// packets to the hub's SecureNAT host, with the server's own certificate and
// with one a CA issued; the pack warns while the hub has no DHCP.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "bridge/process.h"
#include "e2e/real_server.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"
#include "support/test_certificate.h"

namespace {

using std::chrono::steady_clock;

// The whole text of `path`; empty when it cannot be read.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An OpenVPN client run with `profile` as it is, the user's name and
// password in a file of their own (the profile asks for them), until the test
// is done with it: then ended by its pid.
class OpenVpnClient {
 public:
  OpenVpnClient(const std::string& profile, const std::string& name, const std::string& password) {
    write(dir_.path() / "client.ovpn", profile);
    write(dir_.path() / "auth.txt", name + "\n" + password + "\n");
    runner_ = std::thread([this] {
      ProcessOptions options;
      options.timeout = std::chrono::seconds(120);
      options.search_path = true;
      run_process({"openvpn", "--config", path("client.ovpn"), "--auth-user-pass", path("auth.txt"),
                   "--log", path("client.log"), "--writepid", path("client.pid"),
                   "--connect-retry-max", "1"},
                  options);
      ended_ = true;
    });
  }
  ~OpenVpnClient() {
    const auto deadline = steady_clock::now() + std::chrono::seconds(10);
    while (!ended_ && file_text(dir_.path() / "client.pid").empty() &&
           steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Once it has ended by itself its pid may be another process's.
    const std::string pid = file_text(dir_.path() / "client.pid");
    if (!ended_ && !pid.empty()) ::kill(std::stoi(pid), SIGTERM);
    runner_.join();
  }
  OpenVpnClient(const OpenVpnClient&) = delete;
  OpenVpnClient& operator=(const OpenVpnClient&) = delete;

  // Its log once it holds `text` or the client has given up, waiting at most
  // `limit`.
  std::string log_once(const std::string& text, std::chrono::seconds limit) const {
    const auto deadline = steady_clock::now() + limit;
    std::string log = file_text(dir_.path() / "client.log");
    while (log.find(text) == std::string::npos && log.find("Exiting due to") == std::string::npos &&
           steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      log = file_text(dir_.path() / "client.log");
    }
    return log;
  }

 private:
  std::string path(const char* name) const { return (dir_.path() / name).string(); }
  static void write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

  TempDir dir_;
  std::atomic<bool> ended_ = false;
  std::thread runner_;
};

class RealConnectionPackTest : public HttpServerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(sign_in_to_real_server(client_));
    ASSERT_EQ(
        200,
        client_.post("/api/softether/hubs", {{"name", hub_}, {"password", "hub-pass"}}).status);
    ASSERT_EQ(
        200,
        client_.post(hub_path() + "/users", {{"username", "roamer"}, {"password", "pw-123456"}})
            .status);
  }
  void TearDown() override { client_.del(hub_path()); }

  std::string hub_path() const { return "/api/softether/hubs/" + hub_; }

  // The profile of roamer once SecureNAT is on, the public address set.
  std::string profile() {
    EXPECT_EQ(
        200,
        client_.put("/api/softether/connection-settings", {{"public_host", "127.0.0.1"}}).status);
    EXPECT_EQ(200, client_.post(hub_path() + "/securenat/enable").status);
    HttpReply reply = client_.get(hub_path() + "/users/roamer/openvpn-profile");
    EXPECT_EQ(200, reply.status) << reply.body;
    return reply.status == 200 ? reply.json()["content"].get<std::string>() : "";
  }

  HttpClient client_ = client();
  const std::string hub_ = "PACKE2E";
};

TEST_F(RealConnectionPackTest, OpenVpnClientConnectsWithTheProfileAsDownloaded) {
  ASSERT_EQ(
      200,
      client_.put("/api/softether/connection-settings", {{"public_host", "127.0.0.1"}}).status);
  Json pack = client_.get(hub_path() + "/users/roamer/connection-pack").json()["pack"];
  ASSERT_TRUE(pack["dhcp"]["warning"].is_string()) << pack.dump();
  EXPECT_NE(std::string::npos,
            pack["dhcp"]["warning"].get<std::string>().find("В хабе " + hub_ + " нет DHCP"));

  ASSERT_EQ(200, client_.post(hub_path() + "/securenat/enable").status);
  pack = client_.get(hub_path() + "/users/roamer/connection-pack").json()["pack"];
  EXPECT_EQ(nullptr, pack["dhcp"]["warning"]);
  EXPECT_EQ(true, pack["dhcp"]["secure_nat"]);
  const std::string nat_host =
      client_.get(hub_path() + "/securenat").json()["secure_nat"]["host"]["ip"];
  ASSERT_FALSE(nat_host.empty());

  HttpReply profile = client_.get(hub_path() + "/users/roamer/openvpn-profile");
  ASSERT_EQ(200, profile.status) << profile.body;
  const std::string content = profile.json()["content"];
  EXPECT_EQ(std::string::npos, content.find("YOU HAVE TO REVIEW"));
  EXPECT_TRUE(content.starts_with("# Имя пользователя для входа: roamer@" + hub_ + "\n"));
  ASSERT_TRUE(std::filesystem::exists("/dev/net/tun")) << "the OpenVPN client needs a TUN device";

  OpenVpnClient vpn(content, pack["openvpn"]["username"], "pw-123456");
  const std::string log =
      vpn.log_once("Initialization Sequence Completed", std::chrono::seconds(40));
  ASSERT_NE(std::string::npos, log.find("Initialization Sequence Completed")) << log;
  ProcessOptions options;
  options.timeout = std::chrono::seconds(20);
  options.search_path = true;
  const ProcessResult ping = run_process({"ping", "-c", "3", "-w", "15", nat_host}, options);
  EXPECT_EQ(0, ping.exit_code) << ping.out << ping.err << log;
}

TEST_F(RealConnectionPackTest, OpenVpnClientChecksACaIssuedCertificateThroughTheImportedChain) {
  const TestCertificate root =
      make_test_certificate("Tarnwick Test Root", 3650, 0, TestKey::kRsa, {nullptr, true});
  const TestCertificate intermediate =
      make_test_certificate("Tarnwick Test Intermediate", 3650, 0, TestKey::kRsa, {&root, true});
  const TestCertificate server =
      make_test_certificate("vpn.tarnwick.test", 365, 0, TestKey::kRsa, {&intermediate});
  HttpReply import =
      client_.post("/api/softether/server-cert",
                   {{"certificate", server.cert_pem + intermediate.cert_pem + root.cert_pem},
                    {"private_key", server.key_pem}});
  ASSERT_EQ(200, import.status) << import.body;
  // The real tool keeps the server's certificate of the chain.
  EXPECT_EQ("vpn.tarnwick.test",
            client_.get("/api/softether/server-cert").json()["certificate"]["common_name"]);
  const std::string content = profile();
  EXPECT_NE(std::string::npos, content.find("\nverify-x509-name vpn.tarnwick.test name\n"));
  {
    OpenVpnClient vpn(content, "roamer@" + hub_, "pw-123456");
    const std::string log =
        vpn.log_once("Initialization Sequence Completed", std::chrono::seconds(40));
    EXPECT_NE(std::string::npos, log.find("Initialization Sequence Completed")) << log;
  }
  // The other tests expect the server's own kind of certificate.
  EXPECT_EQ(200,
            client_.post("/api/softether/server-cert/regenerate", {{"common_name", "vm"}}).status);
}

}  // namespace
