/*
 * Issues, checks and ends the bearer tokens handed out at sign-in. A token is random bytes turned
 * into text and serves as the key of its table entry; verify_auth cuts it out of the header and
 * has is_valid look it up, which renews or erases the entry. No timer runs: expired entries go
 * when they are checked or at the next sign-in. The table lives in memory, so a restart ends every
 * session.
 */
#include "access/panel_sessions.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "core/api_error.h"
#include "core/random.h"
#include "core/settings.h"

PanelSessionTable PANEL_SESSIONS;

namespace {

constexpr auto kSessionLifetime = std::chrono::hours(24);
// The single space belongs to the prefix; a second one would count as part of the token and fail
// the lookup.
constexpr std::string_view kBearerPrefix = "Bearer ";

std::array<unsigned char, 32> random_bytes() {
  std::array<unsigned char, 32> bytes;
  fill_random_bytes(bytes);
  return bytes;
}

// URL-safe Base64 (RFC 4648, section 5) without the "=" fill.
std::string base64url(const std::array<unsigned char, 32>& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  // 32 bytes make ten full groups of four characters and a last group of two bytes giving three,
  // 43 in all.
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    // Missing bytes count as zero, so the group is always 24 bits wide and the shifts below fit
    // the last one too.
    for (std::size_t k = 0; k < 3; ++k) group = group << 8 | (k < count ? bytes[i + k] : 0);
    // n bytes fill n + 1 characters of six bits.
    for (std::size_t k = 0; k <= count; ++k) text += kAlphabet[group >> (18 - 6 * k) & 63];
  }
  return text;
}

}  // namespace

PanelSessionTable::PanelSessionTable(Clock clock) : clock_(std::move(clock)) {}

std::string PanelSessionTable::create_session() {
  // Drawn before the lock is taken, so a failing generator leaves the table untouched.
  std::string token = base64url(random_bytes());
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  // An expired entry admits nothing; dropping it here keeps the table from
  // growing with every sign-in for as long as the service runs.
  std::erase_if(sessions_, [&](const auto& entry) { return !is_live(entry.second, now); });
  sessions_[token] = Session{now + kSessionLifetime, now};
  return token;
}

// Callers hold mutex_. Both limits are exclusive: with 30 idle minutes, a session last used at
// 10:00 is over at 10:30 sharp. The setting is read at each check, so a change also affects open
// sessions.
bool PanelSessionTable::is_live(const Session& session,
                                std::chrono::system_clock::time_point now) const {
  return now < session.expires &&
         now < session.last_used + std::chrono::minutes(SESSION_IDLE_MINUTES);
}

bool PanelSessionTable::is_valid(std::string_view token) {
  std::lock_guard lock(mutex_);
  const auto session = sessions_.find(std::string(token));
  if (session == sessions_.end()) return false;
  const auto now = clock_();
  if (!is_live(session->second, now)) {
    // Ended for good, even should the clock be set back.
    sessions_.erase(session);
    return false;
  }
  // Only the idle limit moves; expires stays as set at sign-in.
  session->second.last_used = now;
  return true;
}

void PanelSessionTable::end(std::string_view token) {
  std::lock_guard lock(mutex_);
  sessions_.erase(std::string(token));
}

bool PanelSessionTable::count_wrong_password(std::string_view token) {
  std::lock_guard lock(mutex_);
  const auto session = sessions_.find(std::string(token));
  if (session == sessions_.end()) return false;
  // With a limit of 5, the first four calls return true; the fifth finds 5 < 5 false and erases
  // the entry.
  if (++session->second.wrong_passwords < kWrongPasswordsPerSession) return true;
  sessions_.erase(session);
  return false;
}

void PanelSessionTable::clear_except(std::string_view kept) {
  std::lock_guard lock(mutex_);
  std::erase_if(sessions_, [&](const auto& entry) { return entry.first != kept; });
}

void PanelSessionTable::clear() {
  std::lock_guard lock(mutex_);
  sessions_.clear();
}

std::string create_session() { return PANEL_SESSIONS.create_session(); }

std::string verify_auth(const std::optional<std::string>& authorization) {
  if (!authorization || authorization->empty()) throw ApiError(401, "No credentials");
  const std::string_view value = *authorization;
  // The prefix test must come first: it ensures the value is long enough for substr, which throws
  // when the start lies past the end.
  if (value.starts_with(kBearerPrefix) &&
      PANEL_SESSIONS.is_valid(value.substr(kBearerPrefix.size()))) {
    return std::string(value.substr(kBearerPrefix.size()));
  }
  throw ApiError(401, "Invalid credentials");
}
