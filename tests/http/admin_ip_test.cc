// The management address switch over HTTP with the stand-in tool: the file
// beside the VPN server's configuration that it writes and removes, and the
// files of someone else's that it leaves alone.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/settings.h"
#include "support/http_test_server.h"
#include "support/tool_scenario.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kRoute = "/api/softether/admin-ip";

class AdminIpHttpTest : public HttpServerTest {
 protected:
  void SetUp() override {
    store_password("secret");
    fs::create_directories(SOFTETHER_CONFIG_DIR);
  }

  fs::path file() const { return SOFTETHER_CONFIG_DIR / "adminip.txt"; }

  std::string file_text() const {
    std::ifstream in(file());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  HttpReply set(bool local_only) { return http_.put(kRoute, {{"local_only", local_only}}); }

  ToolScenario tool_{base_dir()};
  HttpClient http_ = signed_in_client();
};

TEST_F(AdminIpHttpTest, SwitchesLocalOnlyOnAndOff) {
  Json state = http_.get(kRoute).json();
  EXPECT_EQ(Json({{"success", true},
                  {"path", file().string()},
                  {"available", true},
                  {"exists", false},
                  {"local_only", false},
                  {"rules", Json::array()}}),
            state);

  tool_.on("ServerInfoGet").password("secret").succeed();
  HttpReply reply = set(true);
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ("Управление VPN-сервером разрешено только с этой машины", reply.json()["message"]);
  EXPECT_EQ(true, reply.json()["local_only"]);
  EXPECT_EQ(Json::array({"127.0.0.1/32", "::1/128"}), reply.json()["rules"]);
  // The panel made sure it still gets in once the limit was in place.
  EXPECT_EQ(std::vector<std::string>{"ServerInfoGet\n"}, tool_.scripts());
  EXPECT_NE(std::string::npos, file_text().find("\n127.0.0.1/32\n::1/128\n"));
#ifndef _WIN32
  // Modes are POSIX's; Windows keeps access lists, which wine ignores.
  struct stat info {};
  ASSERT_EQ(0, ::stat(file().c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
#endif
  EXPECT_EQ(true, http_.get(kRoute).json()["local_only"]);
  // Setting it again rewrites the same file; no temporary file is left.
  EXPECT_EQ(200, set(true).status);
  EXPECT_EQ(1,
            std::distance(fs::directory_iterator(SOFTETHER_CONFIG_DIR), fs::directory_iterator()));

  reply = set(false);
  ASSERT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ("Управление VPN-сервером разрешено с любого адреса", reply.json()["message"]);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(200, set(false).status);
}

// Were the panel's own connection refused (the server is elsewhere), the
// limit would lock it out: it is lifted again.
TEST_F(AdminIpHttpTest, LiftsTheLimitWhenThePanelIsLockedOut) {
  tool_.on("ServerInfoGet").answer(1, "Error occurred. (Error code: 109)\n");
  HttpReply reply = set(true);
  EXPECT_EQ(500, reply.status);
  EXPECT_EQ(
      "С ограничением панель не смогла подключиться к управлению VPN-сервером; ограничение снято",
      reply.detail());
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(AdminIpHttpTest, LeavesOtherRulesAlone) {
  // An empty file is ours to remove: the server would take no connection at all.
  std::ofstream(file()) << "";
  EXPECT_EQ(false, http_.get(kRoute).json()["local_only"]);
  EXPECT_EQ(200, set(false).status);
  EXPECT_FALSE(fs::exists(file()));

  const std::string foreign = "127.0.0.1/32\n192.0.2.0/24 OFFICE\n";
  std::ofstream(file()) << foreign;
  const Json state = http_.get(kRoute).json();
  EXPECT_EQ(true, state["exists"]);
  EXPECT_EQ(false, state["local_only"]);
  EXPECT_EQ(Json::array({"127.0.0.1/32", "192.0.2.0/24 OFFICE"}), state["rules"]);
  for (bool local_only : {true, false}) {
    HttpReply reply = set(local_only);
    EXPECT_EQ(409, reply.status) << local_only;
    EXPECT_EQ("В файле " + file().string() +
                  " есть другие правила; панель их не меняет — измените файл вручную",
              reply.detail());
  }
  EXPECT_EQ(foreign, file_text());
  EXPECT_TRUE(tool_.runs().empty());
}

TEST_F(AdminIpHttpTest, NeedsTheConfigurationDirectory) {
  fs::remove_all(SOFTETHER_CONFIG_DIR);
  EXPECT_EQ(false, http_.get(kRoute).json()["available"]);
  HttpReply reply = set(true);
  EXPECT_EQ(409, reply.status);
  EXPECT_EQ("Каталог настроек VPN-сервера не найден: " + SOFTETHER_CONFIG_DIR.string(),
            reply.detail());
  EXPECT_EQ(422, http_.put(kRoute, Json::object()).status);
  EXPECT_EQ(422, http_.put(kRoute, {{"local_only", "yes"}}).status);
  EXPECT_EQ(401, client().get(kRoute).status);
  EXPECT_EQ(401, client().put(kRoute, {{"local_only", false}}).status);
  EXPECT_TRUE(tool_.runs().empty());
}

}  // namespace
