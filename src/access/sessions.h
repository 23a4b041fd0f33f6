#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// The session table: token -> lifetime. One lock guards it; every method is
// thread-safe and holds the lock only for the table operation itself.
class SessionTable {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // `clock` reads the wall clock; tests inject their own.
  explicit SessionTable(Clock clock = std::chrono::system_clock::now);

  SessionTable(const SessionTable&) = delete;
  SessionTable& operator=(const SessionTable&) = delete;

  // Opens a session valid for 24 hours and gives its 43-character token
  // (32 bytes from the system's generator, URL-safe Base64 without padding), dropping
  // the entries that have expired. Throws std::system_error only when the
  // system's random generator cannot be read.
  std::string create_session();

  // True when `token` is in the table and the clock is before its expiry,
  // both read in one step under the lock.
  bool is_valid(std::string_view token) const;

  // Ends every session.
  void clear();

 private:
  struct Session {
    std::chrono::system_clock::time_point expires;
  };

  Clock clock_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Session> sessions_;
};

// The process's session table, empty at start.
extern SessionTable SESSIONS;

// Opens a session in SESSIONS and gives its token.
std::string create_session();

// The bearer check on the Authorization header value (absent when the request
// has none). Gives the token when the value is "Bearer " followed by a valid
// token of SESSIONS (case-sensitive, untrimmed); throws ApiError 401 "No
// credentials" for a missing or empty value, 401 "Invalid credentials"
// otherwise.
std::string verify_auth(const std::optional<std::string>& authorization);
