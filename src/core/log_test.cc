#include "core/log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class LogTest : public testing::Test {
 protected:
  ~LogTest() override { LOG_LEVEL = LogLevel::kInfo; }

  std::string logged(LogLevel level, std::string_view message) {
    testing::internal::CaptureStderr();
    log_line(level, message);
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(LogTest, OneEventIsOneLine) {
  EXPECT_EQ("info: started on 127.0.0.1:8080\n",
            logged(LogLevel::kInfo, "started on 127.0.0.1:8080"));
  EXPECT_EQ("error: a b c\n", logged(LogLevel::kError, "a\nb\rc"));
}

TEST_F(LogTest, DropsLinesBelowTheLevel) {
  EXPECT_EQ("", logged(LogLevel::kDebug, "detail"));
  LOG_LEVEL = LogLevel::kError;
  EXPECT_EQ("", logged(LogLevel::kInfo, "detail"));
  EXPECT_EQ("error: fault\n", logged(LogLevel::kError, "fault"));
}

}  // namespace
