#include "access/admin_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/settings.h"
#include "support/temp_dir.h"
#include "support/tool_scenario.h"

namespace {

class RunAsAdminTest : public testing::Test {
 protected:
  RunAsAdminTest() : previous_(BASE_DIR) { set_base_dir(dir_.path()); }
  ~RunAsAdminTest() override { set_base_dir(previous_); }

  TempDir dir_;
  std::filesystem::path previous_;
  ToolScenario tool_{dir_.path()};
};

TEST_F(RunAsAdminTest, SignsInWithTheStoredPasswordReadAnewEachRun) {
  const std::optional<std::string> stored[] = {"stored-pw", std::nullopt, "edited-by-hand"};
  for (const std::optional<std::string>& password : stored) {
    tool_.clear_runs();
    std::filesystem::remove(ENV_FILE);
    if (password)
      std::ofstream(ENV_FILE, std::ios::binary) << "SERVER_PASSWORD=" << *password << "\n";
    run_as_admin("ServerInfoGet");
    ASSERT_EQ(1u, tool_.runs().size());
    EXPECT_EQ("/PASSWORD:" + password.value_or(""), tool_.runs()[0].args.at(3));
  }
}

}  // namespace
