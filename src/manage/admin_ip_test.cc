#include "manage/admin_ip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Rules = std::vector<std::string>;

TEST(AdminIpTest, ReadsRulesAsTheServerDoes) {
  EXPECT_EQ(Rules{}, read_admin_ip_rules(""));
  EXPECT_EQ(Rules{}, read_admin_ip_rules("# only a comment\n\n  \t \n// another\n"));
  EXPECT_EQ((Rules{"127.0.0.1/32", "::1/128"}), read_admin_ip_rules("127.0.0.1/32\r\n::1/128"));
  EXPECT_EQ((Rules{"192.0.2.0/24 OFFICE", "*"}),
            read_admin_ip_rules("  192.0.2.0/24 \t OFFICE  # office only\n*// all\n"));
  // The panel's own file reads back as exactly its rules.
  EXPECT_EQ(local_only_rules(),
            read_admin_ip_rules("# Written by the panel\n127.0.0.1/32\n::1/128\n"));
}

}  // namespace
