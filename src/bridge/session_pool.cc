#include "bridge/session_pool.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "bridge/command_runner.h"
#include "bridge/run_scope.h"
#include "core/settings.h"

namespace {

// How long a session ending is waited for before its process group is killed.
constexpr std::chrono::milliseconds kCloseWait{500};

std::size_t session_limit() {
  return VPNCMD_SESSIONS < 0 ? 0 : static_cast<std::size_t>(VPNCMD_SESSIONS);
}

void close_now(std::vector<std::unique_ptr<ToolSession>>& sessions) {
  for (std::unique_ptr<ToolSession>& session : sessions) {
    if (session) session->close(SessionPool::Clock::now() + kCloseWait);
  }
  sessions.clear();
}

}  // namespace

SessionPool TOOL_SESSIONS;

SessionPool::~SessionPool() { close_all(); }

SessionPool::Lease SessionPool::acquire(std::string_view password, Clock::time_point deadline,
                                        CommandResult& failure) {
  const std::size_t limit = session_limit();
  Lease lease;
  lease.client = current_run_client();
  std::vector<std::unique_ptr<ToolSession>> retired;
  {
    std::unique_lock lock(mutex_);
    std::list<Waiter>::iterator self = waiters_.end();
    if (limit > 0) {
      self = waiters_.insert(waiters_.end(),
                             Waiter{lease.client, current_run_weight() == RunWeight::kHeavy});
      ++waiting_from_[lease.client];
    }
    auto leave_queue = [&] {
      if (self == waiters_.end()) return;
      if (--waiting_from_[lease.client] == 0) waiting_from_.erase(lease.client);
      waiters_.erase(self);
      self = waiters_.end();
      // Whoever waited behind this caller, or was held back by it, may go now.
      freed_.notify_all();
    };
    for (;;) {
      const Clock::time_point now = Clock::now();
      // Sessions of another password, worn ones and surplus ones go.
      for (auto it = idle_.begin(); it != idle_.end();) {
        ToolSession& held = **it;
        if (held.password() != password || !held.usable() || now - held.opened_at() > kMaxAge ||
            now - held.last_used() > kMaxIdle || idle_.size() + in_use_ > limit) {
          retired.push_back(std::move(*it));
          it = idle_.erase(it);
        } else {
          ++it;
        }
      }
      if (limit == 0) break;  // a one-off session, uncounted
      if (next_served(limit) == self) {
        if (!idle_.empty()) {
          lease.session = std::move(idle_.back());
          idle_.pop_back();
          lease.reused = true;
        }
        lease.counted = true;
        break;
      }
      if (freed_.wait_until(lock, deadline) == std::cv_status::timeout &&
          Clock::now() >= deadline) {
        failure = CommandResult{-1, "", "Timeout", {}, RunFailure::kTimedOut};
        leave_queue();
        lock.unlock();
        close_now(retired);
        return Lease{};
      }
    }
    leave_queue();
    if (lease.counted) count_lent(lease.client);
    lease.generation = generation_;
  }
  close_now(retired);
  if (!lease.session) {
    lease.session = ToolSession::open(password, deadline, failure);
    if (!lease.session) {
      give_back(std::move(lease));
      return Lease{};
    }
  }
  return lease;
}

bool SessionPool::may_take(const Waiter& waiter, std::size_t limit) const {
  if (in_use_ >= limit) return false;
  if (waiter.heavy && limit >= 2 && limit - in_use_ < 2) return false;
  const auto waiting = waiting_from_.find(waiter.client);
  const bool others_wait = waiters_.size() > (waiting == waiting_from_.end() ? 0 : waiting->second);
  if (!others_wait) return true;
  const auto lent = lent_to_.find(waiter.client);
  return (lent == lent_to_.end() ? 0 : lent->second) < std::max<std::size_t>(1, limit / 2);
}

std::list<SessionPool::Waiter>::const_iterator SessionPool::next_served(std::size_t limit) const {
  for (auto it = waiters_.begin(); it != waiters_.end(); ++it)
    if (may_take(*it, limit)) return it;
  return waiters_.end();
}

void SessionPool::count_lent(const std::string& client) {
  ++in_use_;
  ++lent_to_[client];
}

void SessionPool::count_returned(const std::string& client) {
  --in_use_;
  if (--lent_to_[client] == 0) lent_to_.erase(client);
}

void SessionPool::give_back(Lease lease) {
  std::unique_ptr<ToolSession> retired;
  {
    std::lock_guard lock(mutex_);
    const std::size_t limit = session_limit();
    if (lease.counted) count_returned(lease.client);
    if (lease.session && lease.counted && lease.session->usable() &&
        lease.generation == generation_ && idle_.size() + in_use_ < limit) {
      idle_.push_back(std::move(lease.session));
    } else {
      retired = std::move(lease.session);
    }
  }
  // Which waiter's turn it is depends on who waits, so every one looks.
  freed_.notify_all();
  if (retired) retired->close(Clock::now() + kCloseWait);
}

CommandResult SessionPool::run_on(Lease& lease, std::string_view script, std::string_view password,
                                  Clock::time_point deadline) {
  ToolSession::Outcome outcome = lease.session->run(script, deadline);
  if (outcome.repeatable && lease.reused) {
    // The held session had gone bad while it waited, or had lost its
    // connection to the server: a fresh one takes over.
    lease.session->close(Clock::now());
    lease.session.reset();
    lease.reused = false;
    CommandResult failure;
    lease.session = ToolSession::open(password, deadline, failure);
    if (!lease.session) return failure;
    outcome = lease.session->run(script, deadline);
  }
  return std::move(outcome.result);
}

CommandResult SessionPool::run(std::string_view script, std::string_view password,
                               std::chrono::seconds timeout) {
  try {
    const Clock::time_point started = Clock::now();
    const Clock::time_point deadline = started + timeout;
    CommandResult failure;
    Lease lease = acquire(password, deadline, failure);
    if (!lease.session) {
      account_run(failure, timeout, started);
      return failure;
    }
    CommandResult result = run_on(lease, script, password, deadline);
    give_back(std::move(lease));
    account_run(result, timeout, started);
    return result;
  } catch (const std::exception& e) {
    return CommandResult{-1, "", e.what(), {}, RunFailure::kUnusable};
  }
}

void SessionPool::run_together(
    std::string_view password, std::chrono::seconds timeout,
    const std::function<void(const std::function<CommandResult(std::string_view)>&)>& body) {
  Clock::time_point deadline = Clock::now() + timeout;
  CommandResult failure;
  Lease lease = acquire(password, deadline, failure);
  bool first = true;
  auto run_one = [&](std::string_view script) -> CommandResult {
    const Clock::time_point started = first ? deadline - timeout : Clock::now();
    if (!first) deadline = started + timeout;
    first = false;
    try {
      if (!lease.session) {
        // The previous script broke the session (or none could be had): the
        // next one starts a new one.
        if (lease.counted || VPNCMD_SESSIONS <= 0) {
          lease.session = ToolSession::open(password, deadline, failure);
        }
        if (!lease.session) {
          account_run(failure, timeout, started);
          return failure;
        }
      }
      CommandResult result = run_on(lease, script, password, deadline);
      account_run(result, timeout, started);
      if (lease.session && !lease.session->usable()) {
        lease.session->close(Clock::now());
        lease.session.reset();
        lease.reused = false;
      }
      return result;
    } catch (const std::exception& e) {
      return CommandResult{-1, "", e.what(), {}, RunFailure::kUnusable};
    }
  };
  try {
    body(run_one);
  } catch (...) {
    give_back(std::move(lease));
    throw;
  }
  give_back(std::move(lease));
}

void SessionPool::close_all() {
  std::vector<std::unique_ptr<ToolSession>> retired;
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    retired = std::move(idle_);
    idle_.clear();
  }
  close_now(retired);
}

std::size_t SessionPool::held() const {
  std::lock_guard lock(mutex_);
  return idle_.size() + in_use_;
}

std::size_t SessionPool::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

std::vector<pid_t> SessionPool::idle_pids() const {
  std::lock_guard lock(mutex_);
  std::vector<pid_t> pids;
  for (const std::unique_ptr<ToolSession>& session : idle_) pids.push_back(session->pid());
  return pids;
}
