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

TEST(ClientKeyTest, NetworksAreIpv4By24AndIpv6By48) {
  const struct {
    const char* address;
    const char* key;
  } cases[] = {
      {"192.0.2.7", "192.0.2.0/24"},
      {"::ffff:192.0.2.200", "192.0.2.0/24"},
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1::/48"},
      {"2001:db8:1:ffff::1", "2001:db8:1::/48"},
      {"2001:db8:2::1", "2001:db8:2::/48"},
      {"not an address", "not an address"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.key, network_key(c.address)) << c.address;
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

// A full table: one failure from each of kMaxClients addresses (of
// 10.0.0.0/8), 2 s ago, so that none of them waits.
class FullSignInGuardTest : public SignInGuardTest {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < SignInGuard::kMaxClients; ++i) {
      guard_.record_failure("10." + std::to_string(i >> 16 & 255) + "." +
                            std::to_string(i >> 8 & 255) + "." + std::to_string(i & 255));
    }
    now_ += 2s;
  }

  // Makes `attempts` guesses from `address`, 10 ms apart, each one a failure
  // unless the address must wait; gives how many were heard.
  int guesses_heard(const std::string& address, int attempts) {
    int heard = 0;
    for (int i = 0; i < attempts; ++i, now_ += 10ms) {
      if (guard_.wait_seconds(address) > 0) continue;
      guard_.record_failure(address);
      ++heard;
    }
    return heard;
  }
};

TEST_F(FullSignInGuardTest, AFreshAddressIsStillCountedAndMadeToWait) {
  // 3 s of guesses: the five that cost nothing more than the wait of 1 s the
  // fifth brings, then one that brings 2 s.
  EXPECT_EQ(SignInGuard::kFreeFailures + 1, guesses_heard("203.0.113.7", 300));
  // Its network is held to the same wait; another network is heard.
  EXPECT_GT(guard_.wait_seconds("203.0.113.8"), 0);
  EXPECT_EQ(0, guard_.wait_seconds("198.51.100.1"));
  // A success forgets the address, not its network.
  guard_.record_success("203.0.113.7");
  EXPECT_GT(guard_.wait_seconds("203.0.113.7"), 0);
  EXPECT_EQ(SignInGuard::kFreeFailures + 1, guesses_heard("2001:db8:7:1::1", 300));
  // An IPv6 flood of /64 networks counts as its /48.
  EXPECT_GT(guard_.wait_seconds("2001:db8:7:2::1"), 0);
  EXPECT_EQ(0, guard_.wait_seconds("2001:db8:8::1"));
}

TEST_F(FullSignInGuardTest, FreshAddressesOfManyNetworksKeepTheGlobalLimit) {
  std::vector<int> waits;
  for (int i = 0; i < SignInGuard::kGlobalFailuresPerSecond + 5; ++i) {
    const std::string address = "172.16." + std::to_string(i) + ".1";
    guard_.record_failure(address);
    waits.push_back(guard_.wait_seconds(address));
  }
  for (int i = 0; i < SignInGuard::kGlobalFailuresPerSecond; ++i) EXPECT_EQ(0, waits[i]) << i;
  for (std::size_t i = SignInGuard::kGlobalFailuresPerSecond; i < waits.size(); ++i)
    EXPECT_EQ(1, waits[i]) << i;
}

// The counts that make room are the least recently failed: a client that
// must wait keeps its wait however many others fail after the table filled.
TEST_F(FullSignInGuardTest, RoomIsMadeFromTheLeastRecentlyFailed) {
  // 10.0.0.0, the first address counted and so the least recently failed.
  EXPECT_EQ(16, fail("10.0.0.0", 8));
  for (int i = 0; i < 1000; ++i)
    guard_.record_failure("172." + std::to_string(16 + i / 256) + "." + std::to_string(i % 256) +
                          ".1");
  EXPECT_GT(guard_.wait_seconds("10.0.0.0"), 0);
}

}  // namespace
