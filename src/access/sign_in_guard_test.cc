#include "access/sign_in_guard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(ClientKeyTest, GroupsIpv6By64AndMapsIpv4) {
  const struct {
    const char* address;
    const char* key;
  } cases[] = {
      {"192.0.2.7", "192.0.2.7"},
      {"::ffff:192.0.2.7", "192.0.2.7"},
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
      {"", ""},
      {"not an address", "not an address"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.key, client_key(c.address)) << c.address;
}

TEST(ClientKeyTest, LoopbackIsTheMachineItself) {
  for (const char* address : {"127.0.0.1", "127.0.0.2", "127.255.0.9", "::1", "::ffff:127.0.0.1"})
    EXPECT_TRUE(is_loopback(address)) << address;
  for (const char* address :
       {"", "10.0.0.1", "128.0.0.1", "::2", "::", "0.0.0.0", "::ffff:10.0.0.1", "localhost"})
    EXPECT_FALSE(is_loopback(address)) << address;
}

class SignInGuardTest : public testing::Test {
 protected:
  // Fails `count` attempts of `address`, each when its wait is over, spacing
  // them so that the global limit plays no part; gives the last wait.
  int fail(const std::string& address, int count) {
    int wait = 0;
    for (int i = 0; i < count; ++i) {
      now_ += std::chrono::seconds(guard_.wait_seconds(address)) + 2s;
      EXPECT_EQ(0, guard_.wait_seconds(address));
      wait = guard_.record_failure(address);
    }
    return wait;
  }

  std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
  SignInGuard guard_{[this] { return now_; }};
};

TEST_F(SignInGuardTest, FiveFreeFailuresThenDoublingWaitsUpToTheWindow) {
  EXPECT_EQ(0, fail("192.0.2.1", 4));
  std::vector<int> waits;
  for (int i = 0; i < 14; ++i) waits.push_back(fail("192.0.2.1", 1));
  EXPECT_EQ((std::vector<int>{1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 900, 900, 900, 900}), waits);

  // Inside the wait every attempt is refused at once, and counts nothing.
  EXPECT_EQ(900, guard_.wait_seconds("192.0.2.1"));
  now_ += 899s + 500ms;
  EXPECT_EQ(1, guard_.wait_seconds("192.0.2.1"));
  now_ += 500ms;
  EXPECT_EQ(0, guard_.wait_seconds("192.0.2.1"));
  // A failure right after the lockout locks again at once.
  EXPECT_EQ(900, guard_.record_failure("192.0.2.1"));
}

TEST_F(SignInGuardTest, OthersAndSuccessAndQuietTimeReset) {
  fail("2001:db8::1", 8);
  EXPECT_GT(guard_.wait_seconds("2001:db8::2"), 0) << "same /64";
  EXPECT_EQ(0, guard_.wait_seconds("2001:db8:0:1::1"));
  EXPECT_EQ(0, guard_.wait_seconds("192.0.2.9"));

  guard_.record_success("2001:db8::ffff");
  EXPECT_EQ(0, guard_.wait_seconds("2001:db8::1"));
  EXPECT_EQ(0, fail("2001:db8::1", 4));

  fail("192.0.2.9", 7);
  now_ += 15min + 8s;  // the wait of 4 s, then the whole window without a failure
  EXPECT_EQ(0, fail("192.0.2.9", 4));
}

TEST_F(SignInGuardTest, GlobalLimitSlowsEveryFailingAddressButHearsNewOnes) {
  std::vector<int> waits;
  for (int i = 0; i < SignInGuard::kGlobalFailuresPerSecond + 5; ++i)
    waits.push_back(guard_.record_failure("198.51.100." + std::to_string(i)));
  for (int i = 0; i < SignInGuard::kGlobalFailuresPerSecond; ++i) EXPECT_EQ(0, waits[i]) << i;
  for (std::size_t i = SignInGuard::kGlobalFailuresPerSecond; i < waits.size(); ++i)
    EXPECT_EQ(1, waits[i]) << i;
  EXPECT_EQ(0, guard_.wait_seconds("203.0.113.1"));
  now_ += 1s;
  EXPECT_EQ(0, guard_.record_failure("198.51.100.200"));
}

}  // namespace
