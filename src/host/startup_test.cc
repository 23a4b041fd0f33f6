#include "host/startup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "core/settings.h"
#include "support/platform.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs each test from a working directory it restores, with the two settings
// unset.
class StartupTest : public testing::Test {
 protected:
  StartupTest() {
    unset_environment("SOFTETHER_HOST");
    unset_environment("SOFTETHER_PORT");
  }
  ~StartupTest() override {
    fs::current_path(previous_);
    unset_environment("SOFTETHER_HOST");
    unset_environment("SOFTETHER_PORT");
  }

  TempDir dir_;
  fs::path base_ = fs::canonical(dir_.path());
  fs::path previous_ = fs::current_path();
};

TEST_F(StartupTest, EntersTheBaseDirectoryAndCreatesThePublicOne) {
  prepare_base_dir(base_);
  EXPECT_EQ(base_, fs::current_path());
  EXPECT_EQ(base_, BASE_DIR);
  EXPECT_EQ(base_ / ".env", ENV_FILE);
  EXPECT_EQ(base_ / "public", PUBLIC_DIR);
  EXPECT_TRUE(fs::is_directory(base_ / "public"));
  EXPECT_EQ("127.0.0.1", SOFTETHER_HOST);
  EXPECT_EQ("5555", SOFTETHER_PORT);
}

TEST_F(StartupTest, KeepsAnExistingPublicDirectory) {
  fs::create_directory(base_ / "public");
  std::ofstream(base_ / "public" / "index.html") << "page";
  prepare_base_dir(base_);
  EXPECT_TRUE(fs::exists(base_ / "public" / "index.html"));
}

TEST_F(StartupTest, TakesSettingsAsTheyAre) {
  set_environment("SOFTETHER_HOST", "");
  set_environment("SOFTETHER_PORT", "not a port");
  if (!getenv("SOFTETHER_HOST")) GTEST_SKIP() << "this platform holds no empty environment value";
  prepare_base_dir(base_);
  EXPECT_EQ("", SOFTETHER_HOST);
  EXPECT_EQ("not a port", SOFTETHER_PORT);
}

// Every file the panel replaces in one step leaves its temporary beside it
// when the service dies mid-save; the credential file's may hold a password,
// a snapshot's the server's keys.
TEST_F(StartupTest, RemovesWhatInterruptedSavesLeftAndKeepsTheRest) {
  set_environment("SOFTETHER_CONFIG_DIR", (base_ / "softether").string().c_str());
  fs::create_directories(base_ / "snapshots");
  fs::create_directories(base_ / "softether");
  const char* left[] = {".env.q7Zk2P",
                        ".quotas.json.a1B2c3",
                        ".connection.json.zzzzzz",
                        ".made_policies.json.000000",
                        "snapshots/20260321-101500-000001.json.Xy12Ab",
                        "snapshots/20260321-101500-000001.config.Q9w8E7",
                        "softether/adminip.txt.k3k3k3"};
  const char* kept[] = {".env",
                        ".env.example",
                        ".quotas.json",
                        "notes.backup",
                        ".quotas.json.backup1",
                        "snapshots/20260321-101500-000001.json",
                        "snapshots/notes.json.Xy12Ab",
                        "softether/vpn_server.config.Q9w8E7"};
  for (const char* name : left) std::ofstream(base_ / name) << "half-saved\n";
  for (const char* name : kept) std::ofstream(base_ / name) << "kept\n";
  prepare_base_dir(base_);
  unset_environment("SOFTETHER_CONFIG_DIR");
  for (const char* name : left) EXPECT_FALSE(fs::exists(base_ / name)) << name;
  for (const char* name : kept) EXPECT_TRUE(fs::exists(base_ / name)) << name;
}

// The metrics token is the endpoint's only guard: a short one refuses the
// start, naming the setting, rather than serving guessable figures.
TEST_F(StartupTest, RefusesAShortMetricsToken) {
  for (const std::string& token : {std::string(31, 'a'), std::string("короткий-токен")}) {
    set_environment("METRICS_TOKEN", token.c_str());
    try {
      prepare_base_dir(base_);
      ADD_FAILURE() << token;
    } catch (const std::invalid_argument& refusal) {
      EXPECT_TRUE(std::string(refusal.what()).starts_with("METRICS_TOKEN is shorter than 32"))
          << refusal.what();
    }
  }
  set_environment("METRICS_TOKEN", std::string(32, 'a').c_str());
  EXPECT_NO_THROW(prepare_base_dir(base_));
  unset_environment("METRICS_TOKEN");
  prepare_base_dir(base_);
  EXPECT_EQ("", METRICS_TOKEN);
}

TEST_F(StartupTest, ReadsTheSessionIdleTimeout) {
  const struct {
    const char* value;
    int minutes;
  } cases[] = {{nullptr, 30}, {"45", 45}, {"0", 30}, {"1441", 30}, {"ten", 30}, {"5 ", 30}};
  for (const auto& c : cases) {
    if (c.value) set_environment("SESSION_IDLE_MINUTES", c.value);
    prepare_base_dir(base_);
    EXPECT_EQ(c.minutes, SESSION_IDLE_MINUTES) << (c.value ? c.value : "unset");
    unset_environment("SESSION_IDLE_MINUTES");
  }
  prepare_base_dir(base_);
}

TEST_F(StartupTest, FailsWhenItCannotSetUp) {
  EXPECT_THROW(prepare_base_dir(base_ / "missing"), fs::filesystem_error);
  std::ofstream(base_ / "public") << "a file where the directory belongs";
  EXPECT_THROW(prepare_base_dir(base_), fs::filesystem_error);
}

TEST_F(StartupTest, ListenAddressAndPortFromTheSettings) {
  unset_environment("LISTEN_ADDRESS");
  unset_environment("PORT");
  HttpServerOptions options = listen_options();
  EXPECT_EQ("0.0.0.0", options.address);
  EXPECT_EQ(8080, options.port);
  set_environment("LISTEN_ADDRESS", "127.0.0.1");
  set_environment("PORT", "65535");
  options = listen_options();
  EXPECT_EQ("127.0.0.1", options.address);
  EXPECT_EQ(65535, options.port);
  for (const char* port : {"0", "65536", "80a", "-1", " 80", "123456"}) {
    set_environment("PORT", port);
    EXPECT_THROW(listen_options(), std::invalid_argument) << port;
  }
  unset_environment("LISTEN_ADDRESS");
  unset_environment("PORT");
}

}  // namespace
