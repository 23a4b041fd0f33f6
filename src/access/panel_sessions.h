#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// The panel's own sessions, one for each sign-in to the panel (the VPN
// server's sessions are manage/vpn_sessions): token -> lifetime. A session
// ends 24 hours after it was opened, or SESSION_IDLE_MINUTES after its last
// admitted use, whichever comes first, or when ended explicitly. One lock guards it; every method
// is thread-safe and holds the lock only for the table operation itself.
class PanelSessionTable {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // `clock` reads the wall clock; tests inject their own.
  explicit PanelSessionTable(Clock clock = std::chrono::system_clock::now);

  PanelSessionTable(const PanelSessionTable&) = delete;
  PanelSessionTable& operator=(const PanelSessionTable&) = delete;

  // Opens a session valid for 24 hours and gives its 43-character token
  // (32 bytes from the system's generator, URL-safe Base64 without padding), dropping
  // the entries that have expired. Throws std::system_error only when the
  // system's random generator cannot be read.
  std::string create_session();

  // True when `token` is in the table, the clock is before its absolute
  // expiry and less than SESSION_IDLE_MINUTES have passed since its last use,
  // all read in one step under the lock. A valid token counts as used now.
  bool is_valid(std::string_view token);

  // Ends the session of `token`; no effect for an unknown token.
  void end(std::string_view token);

  // Wrong current passwords that end the session that gives them, so that a
  // session cannot be used to guess the administrator password.
  static constexpr int kWrongPasswordsPerSession = 5;

  // Counts a wrong current password given in the session of `token`; the
  // kWrongPasswordsPerSession-th ends it. True while the session lives on;
  // false once it has ended (and for an unknown token).
  bool count_wrong_password(std::string_view token);

  // Ends every session but the one of `kept` (every one when `kept` is empty
  // or unknown).
  void clear_except(std::string_view kept);

  // Ends every session.
  void clear();

 private:
  struct Session {
    std::chrono::system_clock::time_point expires;
    std::chrono::system_clock::time_point last_used;
    int wrong_passwords = 0;
  };

  bool is_live(const Session& session, std::chrono::system_clock::time_point now) const;

  Clock clock_;
  std::mutex mutex_;
  std::unordered_map<std::string, Session> sessions_;
};

// The process's session table, empty at start.
extern PanelSessionTable PANEL_SESSIONS;

// Opens a session in PANEL_SESSIONS and gives its token.
std::string create_session();

// The bearer check on the Authorization header value (absent when the request
// has none). Gives the token when the value is "Bearer " followed by a valid
// token of PANEL_SESSIONS (case-sensitive, untrimmed); throws ApiError 401 "No
// credentials" for a missing or empty value, 401 "Invalid credentials"
// otherwise.
std::string verify_auth(const std::optional<std::string>& authorization);
