#include "access/sign_in_guard.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "core/api_error.h"
#include "core/log.h"
#include "core/socket_api.h"

SignInGuard SIGN_INS;

namespace {

constexpr std::chrono::seconds kFirstDelay{1};
constexpr std::chrono::seconds kGlobalWindow{1};

constexpr std::array<unsigned char, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

int whole_seconds(std::chrono::steady_clock::duration wait) {
  if (wait <= std::chrono::steady_clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(wait).count());
}

// The address as an IPv6 one (an IPv4 address mapped), or false for text
// that is no address.
bool read_address(std::string_view address, in6_addr& v6, bool& is_v4) {
  const std::string text(address);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), v6.s6_addr);
    std::memcpy(v6.s6_addr + 12, &v4, 4);
    is_v4 = true;
    return true;
  }
  if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
  is_v4 = std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), v6.s6_addr);
  return true;
}

// The network of `address` made of its first `ipv4_bits` (an IPv4 address,
// also a mapped one) or `ipv6_bits` bits, as "ADDRESS/BITS", or the bare
// address when they cover it whole; `address` itself when it is no address.
std::string prefix_key(std::string_view address, int ipv4_bits, int ipv6_bits) {
  in6_addr v6{};
  bool is_v4 = false;
  if (!read_address(address, v6, is_v4)) return std::string(address);
  const int bits = is_v4 ? 96 + ipv4_bits : ipv6_bits;
  for (int i = bits; i < 128; ++i)
    v6.s6_addr[i / 8] &= static_cast<unsigned char>(~(0x80 >> (i % 8)));
  char buffer[INET6_ADDRSTRLEN] = {};
  const char* text = nullptr;
  if (is_v4) {
    in_addr v4{};
    std::memcpy(&v4, v6.s6_addr + 12, 4);
    text = ::inet_ntop(AF_INET, &v4, buffer, sizeof buffer);
  } else {
    text = ::inet_ntop(AF_INET6, &v6, buffer, sizeof buffer);
  }
  if (!text) return std::string(address);
  const int own = is_v4 ? ipv4_bits : ipv6_bits;
  return own == (is_v4 ? 32 : 128) ? std::string(text) : text + ("/" + std::to_string(own));
}

}  // namespace

std::string client_key(std::string_view address) { return prefix_key(address, 32, 64); }

std::string network_key(std::string_view address) { return prefix_key(address, 24, 48); }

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

int SignInGuard::wait_of(const std::string& key, std::chrono::steady_clock::time_point now) const {
  const auto client = clients_.find(key);
  if (client == clients_.end()) return 0;
  return whole_seconds(client->second.blocked_until - now);
}

int SignInGuard::wait_seconds(std::string_view address) {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  return std::max(wait_of(client_key(address), now), wait_of(network_key(address), now));
}

void SignInGuard::erase(std::unordered_map<std::string, Client>::iterator client) {
  order_.erase(client->second.place);
  clients_.erase(client);
}

SignInGuard::Client& SignInGuard::count_of(std::string_view address,
                                           std::chrono::steady_clock::time_point now) {
  std::string key = client_key(address);
  if (const auto own = clients_.find(key); own != clients_.end()) return own->second;
  // Once a network is counted, its addresses add to it: each new address of
  // a flood is no fresh start.
  std::string network = network_key(address);
  if (const auto shared = clients_.find(network); shared != clients_.end()) return shared->second;
  while (!order_.empty() && forgotten(clients_.at(order_.front()), now))
    erase(clients_.find(order_.front()));
  const bool full = clients_.size() >= kMaxClients;
  if (full) erase(clients_.find(order_.front()));
  if (full) key = std::move(network);
  order_.push_back(key);
  Client& client = clients_.emplace(key, Client{}).first->second;
  client.place = std::prev(order_.end());
  return client;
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

  Client& client = count_of(address, now);
  if (forgotten(client, now)) client = Client{0, {}, {}, client.place};
  order_.splice(order_.end(), order_, client.place);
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
  // The whole wait this address has, its network's included.
  return std::max(whole_seconds(client.blocked_until - now),
                  std::max(wait_of(client_key(address), now), wait_of(network_key(address), now)));
}

void SignInGuard::record_success(std::string_view address) {
  std::lock_guard lock(mutex_);
  if (const auto client = clients_.find(client_key(address)); client != clients_.end())
    erase(client);
}

void SignInGuard::clear() {
  std::lock_guard lock(mutex_);
  clients_.clear();
  order_.clear();
  recent_failures_.clear();
}

void refuse_while_waiting(const Request& request, std::string_view attempts) {
  const int wait = SIGN_INS.wait_seconds(request.client_address);
  if (wait <= 0) return;
  log_debug("attempt refused from " + request.client_address + ": " + std::to_string(wait) +
            " s to wait");
  throw ApiError(429,
                 "Слишком много неудачных попыток " + std::string(attempts) + ". Повторите через " +
                     std::to_string(wait) + " с.",
                 wait);
}
