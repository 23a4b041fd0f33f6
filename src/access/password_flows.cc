#include "access/password_flows.h"

#include <algorithm>
#include <cstddef>

#include "access/panel_sessions.h"
#include "core/api_error.h"

FlowLock PASSWORD_FLOWS;

void FlowLock::lock() {
  std::unique_lock lock(mutex_);
  ++waiting_;
  released_.wait(lock, [this] { return !held_; });
  --waiting_;
  held_ = true;
}

bool FlowLock::try_lock() {
  std::lock_guard lock(mutex_);
  if (held_) return false;
  held_ = true;
  return true;
}

void FlowLock::unlock() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  released_.notify_one();
}

std::size_t FlowLock::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

std::unique_lock<FlowLock> wait_for_password_flows(const Request& request) {
  std::unique_lock lock(PASSWORD_FLOWS);
  // The session was checked before the wait; a reset that ran meanwhile
  // ended it, and whatever it was to do would now reach the fresh server.
  if (!PANEL_SESSIONS.is_valid(request.token)) throw ApiError(401, "Invalid credentials");
  return lock;
}

bool same_password(std::string_view offered, std::string_view stored) {
  // No early exit: every byte up to the longer length is looked at.
  unsigned difference = offered.size() != stored.size();
  const std::size_t length = std::max(offered.size(), stored.size());
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char a = i < offered.size() ? offered[i] : 0;
    const unsigned char b = i < stored.size() ? stored[i] : 0;
    difference |= a ^ b;
  }
  return difference == 0;
}

std::unique_lock<FlowLock> try_password_flows() {
  std::unique_lock lock(PASSWORD_FLOWS, std::try_to_lock);
  if (!lock.owns_lock()) {
    throw ApiError(
        503, "Выполняется другая операция с паролем, повторите попытку через несколько секунд", 2);
  }
  return lock;
}
