#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/request.h"

// Slows down guessing of the administrator password (of the setup code, the
// current password at a change and the metrics token too). Failed attempts
// are counted per client: an IPv4 address, or the /64 network of an IPv6
// address. A client's first kFreeFailures failures cost nothing; after them
// each failure makes its next attempt wait, 1 s after the first such failure
// and twice as long after each further one, at most kLockoutWindow. A success
// ends the count; so do kLockoutWindow without a failure once any wait is
// over. While more than kGlobalFailuresPerSecond failures (of all clients
// together) happened within the last second, every failure makes its client
// wait at least 1 s, so many addresses together are slowed as well, while an
// address with no failures (of its own or its counted network's) is heard.
// The table holds at most
// kMaxClients counts: when it is full, a client without a count of its own is
// counted with its network (IPv4 /24, IPv6 /48), which then holds every
// address of it to its wait, and the count whose last failure is the oldest
// makes room. Every failure is counted. Nothing sleeps: an attempt inside its
// client's wait is refused at once. Thread-safe.
class SignInGuard {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr int kFreeFailures = 5;
  static constexpr std::chrono::seconds kLockoutWindow{15 * 60};
  static constexpr int kGlobalFailuresPerSecond = 20;
  static constexpr std::size_t kMaxClients = 65536;

  explicit SignInGuard(Clock clock = std::chrono::steady_clock::now);

  SignInGuard(const SignInGuard&) = delete;
  SignInGuard& operator=(const SignInGuard&) = delete;

  // Whole seconds (rounded up, at least 1) the client at `address` must still
  // wait before its next attempt, by its own count or its network's; 0 when
  // it may try now.
  int wait_seconds(std::string_view address);

  // Counts a failed attempt of the client at `address`; gives the seconds it
  // must now wait before the next one (0 for none).
  int record_failure(std::string_view address);

  // Forgets the failures of the client at `address` (not those of its
  // network).
  void record_success(std::string_view address);

  // Forgets everything.
  void clear();

 private:
  struct Client {
    int failures = 0;
    std::chrono::steady_clock::time_point last_failure;
    std::chrono::steady_clock::time_point blocked_until;
    // The client's place in order_.
    std::list<std::string>::iterator place;
  };

  bool forgotten(const Client& client, std::chrono::steady_clock::time_point now) const;
  // The count `address` is to add to, made when it has none.
  Client& count_of(std::string_view address, std::chrono::steady_clock::time_point now);
  int wait_of(const std::string& key, std::chrono::steady_clock::time_point now) const;
  void erase(std::unordered_map<std::string, Client>::iterator client);

  Clock clock_;
  std::mutex mutex_;
  std::unordered_map<std::string, Client> clients_;
  // The keys of clients_, the least recently failed first.
  std::list<std::string> order_;
  // When the failures of the last second happened, oldest first.
  std::deque<std::chrono::steady_clock::time_point> recent_failures_;
};

// The process's guard of sign-in and setup attempts, empty at start.
extern SignInGuard SIGN_INS;

// Throws ApiError 429 with Retry-After while the client of `request` must
// wait (SIGN_INS): "Слишком много неудачных попыток {attempts}. Повторите
// через N с.", logged at debug level. No effect otherwise.
void refuse_while_waiting(const Request& request, std::string_view attempts);

// The text that counts one client: an IPv4 address as it stands (also when
// written as an IPv4-mapped IPv6 address), the /64 network of an IPv6 address
// ("2001:db8:1:2::/64"), any other text as it stands.
std::string client_key(std::string_view address);

// The text that counts the network of `address` once the table is full: the
// /24 network of an IPv4 address ("192.0.2.0/24", also for an IPv4-mapped
// one), the /48 network of an IPv6 address ("2001:db8:1::/48"), any other
// text as it stands.
std::string network_key(std::string_view address);

// True for an address of the machine itself: 127.0.0.0/8, ::1, or either as
// an IPv4-mapped IPv6 address. False for an empty or unreadable address.
bool is_loopback(std::string_view address);
