#pragma once

#include <string>
#include <string_view>

// Whom the tool runs a thread starts are for, and whether they hold their
// session long: what SessionPool shares its sessions by. A request is served
// on one thread from its start to its answer, so scopes on that thread's stack
// reach every run the request makes without each caller passing them on.

// How long a run holds its session. Heavy runs are the ones known to: many
// commands on one session (a reading per user or per hub), long outputs (the
// log lists), or a wait on the network or on a restart (VPN Azure and DDNS
// changes, the wait for the server after a configuration restore).
enum class RunWeight { kLight, kHeavy };

// While it lives, the runs this thread starts count for client `key`, an
// opaque text (the host gives the request's address, an IPv6 one by its /64
// network); the key of an enclosing scope comes back afterwards. Without a
// scope a run counts for the empty key. Not to be moved to another thread.
class RunClientScope {
 public:
  explicit RunClientScope(std::string key);
  ~RunClientScope();
  RunClientScope(const RunClientScope&) = delete;
  RunClientScope& operator=(const RunClientScope&) = delete;

 private:
  std::string previous_;
};

// While it lives, the runs this thread starts are heavy (RunWeight::kHeavy).
// Nests. Not to be moved to another thread.
class HeavyRunScope {
 public:
  HeavyRunScope();
  ~HeavyRunScope();
  HeavyRunScope(const HeavyRunScope&) = delete;
  HeavyRunScope& operator=(const HeavyRunScope&) = delete;

 private:
  RunWeight previous_;
};

// The client key of this thread's innermost RunClientScope; empty without one.
const std::string& current_run_client();

// kHeavy inside a HeavyRunScope on this thread, else kLight.
RunWeight current_run_weight();
