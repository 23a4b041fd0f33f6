/*
 * Checks the session table on a clock the tests move by hand, then the header check and concurrent
 * use on the process-wide table with the real clock. The fixture tests step time to just before
 * and exactly onto a limit, so that each boundary is pinned down without sleeping. Valid checks
 * count as use, so the order of is_valid calls and clock steps is part of each scenario.
 */
#include "access/panel_sessions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/api_error.h"
#include "core/settings.h"

namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::system_clock::time_point;

class SessionTableTest : public testing::Test {
 protected:
  // The absolute lifetime is tested apart from the idle timeout, which would
  // end an unused session first.
  void SetUp() override { SESSION_IDLE_MINUTES = 48 * 60; }
  // The setting is global and outlives the fixture, so it is put back for the tests that run next.
  void TearDown() override { SESSION_IDLE_MINUTES = 30; }

  // A fixed start keeps results independent of the day the tests run. It falls on the hour when
  // summer time begins in the EU; system_clock counts UTC, so 24 hours stay 24 elapsed hours.
  TimePoint now_ = TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 29)) + 1h;
  // The clock reads now_ at each call, so changing now_ moves the table's time at once. now_ is
  // declared first and is therefore set before the table is built.
  PanelSessionTable table_{[this] { return now_; }};
};

TEST_F(SessionTableTest, TokensAreDistinctUrlSafeAndAllValid) {
  std::set<std::string> tokens;
  for (int i = 0; i < 50; ++i) {
    const std::string token = table_.create_session();
    // 32 bytes are 256 bits; at six bits a character that takes 43 characters.
    EXPECT_EQ(43u, token.size());
    EXPECT_EQ(
        std::string::npos,
        token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"))
        << token;
    tokens.insert(token);
  }
  // The set drops duplicates, so a repeated token would leave fewer than 50.
  EXPECT_EQ(50u, tokens.size());
  for (const std::string& token : tokens) EXPECT_TRUE(table_.is_valid(token));
}

TEST_F(SessionTableTest, ExpiresExactly24HoursAfterOpening) {
  const std::string token = table_.create_session();
  // The last instant inside the lifetime; one nanosecond later the clock equals the expiry, which
  // no longer counts as valid.
  now_ += 24h - 1ns;
  EXPECT_TRUE(table_.is_valid(token));
  now_ += 1ns;
  EXPECT_FALSE(table_.is_valid(token));
  now_ += 24h;
  EXPECT_FALSE(table_.is_valid(token));
}

TEST_F(SessionTableTest, UseDoesNotExtendLifetime) {
  const std::string token = table_.create_session();
  now_ += 23h;
  // This use renews the idle limit only. The session still ends an hour later, 24 hours after it
  // was opened.
  EXPECT_TRUE(table_.is_valid(token));
  now_ += 1h;
  EXPECT_FALSE(table_.is_valid(token));
}

TEST_F(SessionTableTest, ExpiredSessionStaysInvalidWhenOthersOpen) {
  const std::string old_token = table_.create_session();
  now_ += 25h;
  // Opening a session also sweeps out the expired one, so this covers the removal at sign-in, not
  // just the one at a check.
  const std::string new_token = table_.create_session();
  EXPECT_FALSE(table_.is_valid(old_token));
  EXPECT_TRUE(table_.is_valid(new_token));
  now_ += 23h;
  EXPECT_TRUE(table_.is_valid(new_token));
}

TEST_F(SessionTableTest, UnknownTokensAreInvalid) {
  const std::string token = table_.create_session();
  // Lookup is by the exact text: nothing is trimmed and no partial match counts.
  EXPECT_FALSE(table_.is_valid(""));
  EXPECT_FALSE(table_.is_valid(token.substr(1)));
  EXPECT_FALSE(table_.is_valid(token + " "));
  EXPECT_FALSE(table_.is_valid(" " + token));
}

TEST_F(SessionTableTest, ClearEndsEverySession) {
  const std::string first = table_.create_session();
  const std::string second = table_.create_session();
  table_.clear();
  EXPECT_FALSE(table_.is_valid(first));
  EXPECT_FALSE(table_.is_valid(second));
  EXPECT_TRUE(table_.is_valid(table_.create_session()));
}

TEST_F(SessionTableTest, IdleSessionEndsAfterTheIdleTimeoutAndUseRenewsIt) {
  // Replaces the fixture's 48 hours, so that here the idle limit is the one that ends sessions.
  SESSION_IDLE_MINUTES = 30;
  const std::string used = table_.create_session();
  const std::string idle = table_.create_session();
  now_ += 29min;
  EXPECT_TRUE(table_.is_valid(used));
  now_ += 29min;  // 58 minutes after opening, 29 after its last use
  EXPECT_TRUE(table_.is_valid(used));
  EXPECT_FALSE(table_.is_valid(idle));
  // Exactly 30 minutes after the last use, which is already too late.
  now_ += 30min;
  EXPECT_FALSE(table_.is_valid(used));
  // Checking an ended session does not bring it back.
  now_ -= 20min;
  // The clock now stands 10 minutes after the last use, within both limits. Only the erasure by
  // the earlier check keeps the session ended.
  EXPECT_FALSE(table_.is_valid(used));
}

TEST_F(SessionTableTest, UseDoesNotOutliveTheAbsoluteLifetime) {
  SESSION_IDLE_MINUTES = 30;
  const std::string token = table_.create_session();
  // 71 steps of 20 minutes reach 23 hours 40 minutes, each within the idle limit; the 72nd step
  // below lands on 24 hours.
  for (int i = 0; i < 24 * 3 - 1; ++i) {
    now_ += 20min;
    ASSERT_TRUE(table_.is_valid(token)) << i;
  }
  now_ += 20min;
  EXPECT_FALSE(table_.is_valid(token));
}

TEST_F(SessionTableTest, EndAndClearExceptEndOnlyWhatTheySay) {
  const std::string a = table_.create_session();
  const std::string b = table_.create_session();
  const std::string c = table_.create_session();
  table_.end(a);
  table_.end("unknown");
  EXPECT_FALSE(table_.is_valid(a));
  EXPECT_TRUE(table_.is_valid(b));
  table_.clear_except(c);
  EXPECT_FALSE(table_.is_valid(b));
  EXPECT_TRUE(table_.is_valid(c));
  // No token is empty, so nothing matches and every session ends.
  table_.clear_except("");
  EXPECT_FALSE(table_.is_valid(c));
}

TEST_F(SessionTableTest, TheLastWrongPasswordAllowedEndsTheSessionAlone) {
  const std::string guesser = table_.create_session();
  const std::string other = table_.create_session();
  // Four wrong passwords leave the session alive; the fifth, after the loop, ends it.
  for (int i = 1; i < PanelSessionTable::kWrongPasswordsPerSession; ++i)
    EXPECT_TRUE(table_.count_wrong_password(guesser)) << i;
  EXPECT_TRUE(table_.is_valid(guesser));
  EXPECT_FALSE(table_.count_wrong_password(guesser));
  EXPECT_FALSE(table_.is_valid(guesser));
  EXPECT_TRUE(table_.is_valid(other));
  EXPECT_FALSE(table_.count_wrong_password("unknown"));
}

// "admitted", or the status and detail of the refusal.
std::string check(const std::optional<std::string>& authorization) {
  try {
    // Only ApiError is turned into text; any other exception escapes and fails the test.
    verify_auth(authorization);
    return "admitted";
  } catch (const ApiError& error) {
    return std::to_string(error.status()) + " " + error.detail().get<std::string>();
  }
}

TEST(VerifyAuthTest, Answers) {
  // The table is shared by the whole process, so sessions left by other tests are cleared first.
  PANEL_SESSIONS.clear();
  const std::string token = create_session();
  // With two spaces the token starts with a space and is unknown. "Bearer" is shorter than the
  // prefix, while "Bearer " passes the prefix test with an empty token. Only a missing or empty
  // header gets the "No credentials" answer.
  const struct {
    std::optional<std::string> header;
    std::string answer;
  } cases[] = {
      {std::nullopt, "401 No credentials"},
      {"", "401 No credentials"},
      {"Bearer " + token, "admitted"},
      {"bearer " + token, "401 Invalid credentials"},
      {"BEARER " + token, "401 Invalid credentials"},
      {"Bearer  " + token, "401 Invalid credentials"},
      {"Bearer " + token + " ", "401 Invalid credentials"},
      {"Bearer\t" + token, "401 Invalid credentials"},
      {"Bearer", "401 Invalid credentials"},
      {"Bearer ", "401 Invalid credentials"},
      {token, "401 Invalid credentials"},
      {"Basic dXNlcjpwYXNz", "401 Invalid credentials"},
      {"Bearer AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "401 Invalid credentials"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.answer, check(c.header)) << testing::PrintToString(c.header);
  }
}

TEST(VerifyAuthTest, EveryTokenFailsAfterClear) {
  const std::string first = create_session();
  const std::string second = create_session();
  EXPECT_EQ("admitted", check("Bearer " + second));
  PANEL_SESSIONS.clear();
  EXPECT_EQ("401 Invalid credentials", check("Bearer " + first));
  EXPECT_EQ("401 Invalid credentials", check("Bearer " + second));
}

// Checks run while the table is emptied and refilled: each one is either
// admitted or answered "Invalid credentials", never anything else.
TEST(SessionsConcurrencyTest, ChecksDuringClearAnswerCleanly) {
  std::atomic<bool> done = false;
  std::atomic<int> unexpected = 0;
  std::atomic<int> admitted = 0;
  std::vector<std::thread> checkers;
  std::vector<std::string> tokens;
  for (int i = 0; i < 4; ++i) tokens.push_back(create_session());
  for (int i = 0; i < 4; ++i) {
    // Each checker keeps its own copy of one token opened before any clearing starts, so its
    // answers can turn from admitted to refused.
    checkers.emplace_back([&, token = tokens[i]] {
      while (!done) {
        const std::string answer = check("Bearer " + token);
        if (answer == "admitted") {
          ++admitted;
        } else if (answer != "401 Invalid credentials") {
          ++unexpected;
        }
      }
    });
  }
  std::thread opener([&] {
    // The new tokens are thrown away; the calls are there to insert and sweep entries while others
    // look up and clear.
    for (int i = 0; i < 2000; ++i) create_session();
  });
  for (int i = 0; i < 200; ++i) {
    PANEL_SESSIONS.clear();
    std::this_thread::yield();
  }
  opener.join();
  done = true;
  for (auto& checker : checkers) checker.join();
  EXPECT_EQ(0, unexpected);
  // This token was opened before the first clear and the opener creates different ones, so it must
  // be refused by now.
  EXPECT_EQ("401 Invalid credentials", check("Bearer " + tokens[0]));
}

}  // namespace
