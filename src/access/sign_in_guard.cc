#include "access/sign_in_guard.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "core/socket_api.h"

SignInGuard SIGN_INS;

namespace {

constexpr std::chrono::seconds kFirstDelay{1};
constexpr std::chrono::seconds kGlobalWindow{1};
// Bounds the table against a flood of addresses; the global limit still
// slows those that find no room.
constexpr std::size_t kMaxClients = 65536;

constexpr std::array<unsigned char, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

int whole_seconds(std::chrono::steady_clock::duration wait) {
  if (wait <= std::chrono::steady_clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(wait).count());
}

}  // namespace

std::string client_key(std::string_view address) {
  std::string text(address);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return text;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return text;
  char buffer[INET6_ADDRSTRLEN] = {};
  if (std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), v6.s6_addr)) {
    std::memcpy(&v4, v6.s6_addr + 12, 4);
    return ::inet_ntop(AF_INET, &v4, buffer, sizeof buffer) ? buffer : text;
  }
  std::fill(v6.s6_addr + 8, v6.s6_addr + 16, 0);
  if (!::inet_ntop(AF_INET6, &v6, buffer, sizeof buffer)) return text;
  return std::string(buffer) + "/64";
}

bool is_loopback(std::string_view address) {
  const std::string key = client_key(address);
  in_addr v4{};
  if (::inet_pton(AF_INET, key.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, std::string(address).c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

SignInGuard::SignInGuard(Clock clock) : clock_(std::move(clock)) {}

bool SignInGuard::forgotten(const Client& client, std::chrono::steady_clock::time_point now) const {
  return now >= std::max(client.last_failure, client.blocked_until) + kLockoutWindow;
}

int SignInGuard::wait_seconds(std::string_view address) {
  std::lock_guard lock(mutex_);
  const auto client = clients_.find(client_key(address));
  if (client == clients_.end()) return 0;
  return whole_seconds(client->second.blocked_until - clock_());
}

int SignInGuard::record_failure(std::string_view address) {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  while (!recent_failures_.empty() && recent_failures_.front() <= now - kGlobalWindow)
    recent_failures_.pop_front();
  recent_failures_.push_back(now);
  const bool flooded = static_cast<int>(recent_failures_.size()) > kGlobalFailuresPerSecond;
  // Only the count matters beyond the limit, so the record need not grow.
  while (static_cast<int>(recent_failures_.size()) > kGlobalFailuresPerSecond + 1)
    recent_failures_.pop_front();

  const std::string key = client_key(address);
  auto found = clients_.find(key);
  if (found == clients_.end()) {
    if (clients_.size() >= kMaxClients)
      std::erase_if(clients_, [&](const auto& entry) { return forgotten(entry.second, now); });
    if (clients_.size() >= kMaxClients) return flooded ? 1 : 0;
    found = clients_.emplace(key, Client{}).first;
  } else if (forgotten(found->second, now)) {
    found->second = Client{};
  }
  Client& client = found->second;
  ++client.failures;
  client.last_failure = now;
  std::chrono::steady_clock::duration wait = std::chrono::steady_clock::duration::zero();
  if (client.failures >= kFreeFailures) {
    // 1 s after the 5th failure, doubling with each one after it; the shift
    // stops once the window is reached, long before it could overflow.
    const int doublings = std::min(client.failures - kFreeFailures, 20);
    wait = std::min<std::chrono::steady_clock::duration>(kFirstDelay * (1LL << doublings),
                                                         kLockoutWindow);
  }
  if (flooded) wait = std::max<std::chrono::steady_clock::duration>(wait, kFirstDelay);
  client.blocked_until = std::max(client.blocked_until, now + wait);
  return whole_seconds(client.blocked_until - now);
}

void SignInGuard::record_success(std::string_view address) {
  std::lock_guard lock(mutex_);
  clients_.erase(client_key(address));
}

void SignInGuard::clear() {
  std::lock_guard lock(mutex_);
  clients_.clear();
  recent_failures_.clear();
}
