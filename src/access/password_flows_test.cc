#include "access/password_flows.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SamePasswordTest, ExactWholeTextOnly) {
  const struct {
    std::string offered;
    std::string stored;
    bool same;
  } cases[] = {
      {"secret", "secret", true},
      {"", "", true},
      {"пароль", "пароль", true},
      {"secret ", "secret", false},
      {"secret", "secret ", false},
      {"Secret", "secret", false},
      {"secreT", "secret", false},
      {"", "secret", false},
      {"secret", "", false},
      {std::string("a\0b", 3), "a", false},
      {"a", std::string("a\0", 2), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.same, same_password(c.offered, c.stored))
        << testing::PrintToString(c.offered) << " vs " << testing::PrintToString(c.stored);
  }
}

}  // namespace
