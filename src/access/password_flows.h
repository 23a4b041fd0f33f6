#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string_view>

#include "core/request.h"

// A mutex that knows how many threads wait for it, so that a flow queued
// behind another can be seen (by tests, which then release the first one).
// Meets Lockable: use it with std::unique_lock or std::lock_guard.
// Thread-safe.
class FlowLock {
 public:
  void lock();
  bool try_lock();
  void unlock();
  // How many lock() calls are waiting now.
  std::size_t waiting() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  std::size_t waiting_ = 0;
};

// Held by each flow that changes the administrator password or what the VPN
// server holds of it (first setup, sign-in while nothing is stored, password
// change, factory reset, restoring a configuration) from before it reads the
// stored state until its save or deletion is done, across its tool runs, so
// that the VPN server and the credential file never end up holding different
// passwords. Taken before the credential file's own lock.
extern FlowLock PASSWORD_FLOWS;

// PASSWORD_FLOWS for a signed-in route: waits for it, then checks the
// request's session again, since the flow it waited for (a factory reset, a
// password change) may have ended it meanwhile. Throws ApiError 401 "Invalid
// credentials", with the lock let go, when the session no longer serves.
std::unique_lock<FlowLock> wait_for_password_flows(const Request& request);

// True when `offered` equals `stored` exactly. Takes the same time wherever
// the two first differ, so the answer's timing does not reveal the password.
bool same_password(std::string_view offered, std::string_view stored);

// The fewest characters a new administrator password may have, at first setup
// and at a change (a stored one is accepted at sign-in as it is).
inline constexpr std::size_t kMinPasswordLength = 8;

// PASSWORD_FLOWS for a route anyone may call, which must never keep a worker
// waiting behind a flow: the lock when it is free at once, else ApiError 503
// with Retry-After.
std::unique_lock<FlowLock> try_password_flows();
