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

TEST_F(StartupTest, RemovesWhatAnInterruptedSaveLeftAndKeepsTheRest) {
  std::ofstream(base_ / ".env") << "SERVER_PASSWORD=kept\n";
  std::ofstream(base_ / ".env.q7Zk2P") << "SERVER_PASSWORD=half-saved\n";
  std::ofstream(base_ / ".env.example") << "SERVER_PASSWORD=\n";
  prepare_base_dir(base_);
  EXPECT_FALSE(fs::exists(base_ / ".env.q7Zk2P"));
  EXPECT_TRUE(fs::exists(base_ / ".env.example"));
  EXPECT_TRUE(fs::exists(base_ / ".env"));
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
