#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_result.h"
#include "bridge/tool_session.h"

// Runs scripts on held sessions of the command tool (ToolSession), so that a
// request pays for one command, not for the tool's start and sign-in. Up to
// VPNCMD_SESSIONS sessions are held, opened when a request first needs one;
// with VPNCMD_SESSIONS = 0 every use opens a one-off session and ends it
// afterwards (the same framing and code path). Thread-safe.
//
// With every session lent out, scripts wait their turn first come, first
// served, except that the turn passes over a script that may not have a
// session yet: while a script of another client waits, one client holds no
// more than half the sessions (at least one), so a client that floods the
// pool cannot starve the others; and a heavy script (bridge/run_scope.h)
// never takes the last session not lent out, which stays for the light ones,
// when two or more are held. The client and weight are those of the run
// scopes of the calling thread.
class SessionPool {
 public:
  using Clock = std::chrono::steady_clock;

  // A session is replaced before use once it is this old, or once it has
  // waited this long since its last script. The server itself keeps an idle
  // administrator session: one that waited 10 minutes answered at once, and
  // the tool printed nothing meanwhile (seen with 5.01 build 9674).
  static constexpr std::chrono::minutes kMaxAge{10};
  static constexpr std::chrono::minutes kMaxIdle{5};

  SessionPool() = default;
  ~SessionPool();
  SessionPool(const SessionPool&) = delete;
  SessionPool& operator=(const SessionPool&) = delete;

  // Runs one script signed in as the administrator with `password`, as
  // ToolSession::run does. `timeout` counts from this call, the wait for a
  // free session included; past it the caller gets (-1, "", "Timeout",
  // kTimedOut). A session whose command failed for want of a connection is
  // not held again. A script that a held session took nothing of (it had
  // ended or printed something unasked, or had lost its connection before
  // anything but a hub selection ran) is run once more on a fresh session;
  // one that may have changed something is never repeated. Never throws.
  CommandResult run(std::string_view script, std::string_view password,
                    std::chrono::seconds timeout);

  // Runs scripts one after the other on one session: `body` gets a function
  // that runs a script there (each with its own `timeout` from its start, the
  // first's counting the wait too). Every result is what run would give.
  // Exceptions of `body` pass through, the session given back first.
  void run_together(
      std::string_view password, std::chrono::seconds timeout,
      const std::function<void(const std::function<CommandResult(std::string_view)>&)>& body);

  // Ends every held session; sessions in use end when their script is done.
  // Used when the administrator password changes hands, when the server's
  // management address limit is set, and at shutdown.
  void close_all();

  // The number of held sessions (in use or waiting), for tests and benches.
  std::size_t held() const;
  // The process ids of the sessions waiting for a script.
  std::vector<pid_t> idle_pids() const;
  // The number of scripts waiting for a session, for tests.
  std::size_t waiting() const;

 private:
  struct Lease {
    std::unique_ptr<ToolSession> session;
    bool counted = false;  // it is one of the held sessions
    bool reused = false;   // it had served before
    std::size_t generation = 0;
    std::string client;
  };
  struct Waiter {
    std::string client;
    bool heavy = false;
  };
  // A session for `password`, reused or opened; nullptr with `failure` set
  // when none can be had by `deadline`.
  Lease acquire(std::string_view password, Clock::time_point deadline, CommandResult& failure);
  void give_back(Lease lease);
  // The first waiter whose turn it is (see the class comment); end() when
  // none may have a session now. With mutex_ held.
  std::list<Waiter>::const_iterator next_served(std::size_t limit) const;
  bool may_take(const Waiter& waiter, std::size_t limit) const;
  void count_lent(const std::string& client);
  void count_returned(const std::string& client);
  CommandResult run_on(Lease& lease, std::string_view script, std::string_view password,
                       Clock::time_point deadline);

  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<ToolSession>> idle_;
  std::size_t in_use_ = 0;  // held sessions lent out
  std::size_t generation_ = 0;
  std::list<Waiter> waiters_;                        // in the order they came
  std::map<std::string, std::size_t> lent_to_;       // held sessions lent out, by client
  std::map<std::string, std::size_t> waiting_from_;  // waiters_, by client
};

// The service's one pool of held sessions.
extern SessionPool TOOL_SESSIONS;
