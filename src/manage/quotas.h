#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "bridge/body_types.h"
#include "core/request.h"

// Traffic quotas with an automatic cut-off. The counters are the server's own
// (UserList "Transfer Bytes", cumulative since the user was created); the
// panel keeps, per quota, the counter's value at the start of the current
// period in QUOTA_FILE (beside the credential file, mode 0600, replaced in
// one step on every save). A user who reaches the limit is turned off as the
// disable action does and marked exhausted; at the start of the next period,
// on reset, when the limit is raised above the use or when the quota is
// removed, the user is turned on again. While a quota is exhausted the user
// cannot be turned on by hand, and a session the user has all the same (turned
// on by other means) is cut at the next check. Everything here is
// thread-safe: one lock orders every read and save of the file.

// Periods of a quota.
inline constexpr const char* kQuotaPeriods[] = {"day", "month", "total"};

// The quota of `user` (a user_record of `hub`) with its use: null when the
// user has none, else {limit_bytes, period, warn_percent, used_bytes, percent,
// warning, exhausted, period_start}. Reads the file; never fails (an
// unreadable file reads as no quotas).
Json quota_status(const std::string& hub, const Json& user);

// True when `username` of `hub` has a quota exhausted in its current period,
// so that turning the user on would let traffic past the limit. Reads the
// file; never fails (an unreadable file reads as no quotas).
bool quota_exhausted(const std::string& hub, const std::string& username);

// One check over every hub that has quotas: reads each hub's UserList (and,
// when one of its quotas is exhausted, its SessionList) in one run, starts new
// periods, turns off users at their limit and on again those below it, cuts
// every live session of a user whose quota is exhausted, and saves. A hub
// whose run fails is left for the next check. Gives the number of users
// whose state changed or whose sessions were cut. Never throws.
int check_quotas_once();

// GET/PUT/DELETE /api/softether/hubs/{hub_name}/users/{username}/quota and
// POST .../quota/reset. PUT takes {limit_bytes (1 to 2^53), period ("day",
// "month" or "total"), warn_percent (1 to 100, default 80)}; a new quota (or
// a new period) counts from the server's counter now. Each answers {success,
// message, quota} with the state after the change.
Json get_user_quota(const Request& request);
// The body of set_user_quota.
extern const BodyType QUOTA;

Json set_user_quota(const Request& request);
Json delete_user_quota(const Request& request);
Json reset_user_quota(const Request& request);

// The one timer of the service: a thread that runs check_quotas_once every
// `interval` until stopped. Off the request path; the first check runs one
// interval after start.
class QuotaChecker {
 public:
  explicit QuotaChecker(std::chrono::seconds interval);
  // Stops and joins the thread (at most one check's run is waited for).
  ~QuotaChecker();
  QuotaChecker(const QuotaChecker&) = delete;
  QuotaChecker& operator=(const QuotaChecker&) = delete;

  // Ends the thread; safe to call more than once.
  void stop();

 private:
  void run();

  std::chrono::seconds interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// Seconds between checks, from QUOTA_CHECK_SECONDS (default 60; 5 to 86400,
// anything else gives the default).
std::chrono::seconds quota_check_interval();
