#include "manage/quotas.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "access/admin_run.h"
#include "bridge/command_runner.h"
#include "bridge/output.h"
#include "bridge/tool_table.h"
#include "core/api_error.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "manage/field_checks.h"
#include "manage/panel_file.h"
#include "manage/tool_reading.h"
#include "manage/tool_run.h"
#include "manage/users.h"

namespace {

constexpr std::uint64_t kMaxLimitBytes = 1ULL << 53;  // exact in every JSON reader
constexpr int kDefaultWarnPercent = 80;
constexpr ScriptValue kQuotaPeriod{"Период", 8};

std::mutex QUOTA_MUTEX;

std::filesystem::path quota_file() { return BASE_DIR / kQuotaFileName; }

std::string key_of(const std::string& hub, const std::string& username) {
  return to_lower(hub) + "/" + to_lower(username);
}

// The period a counter belongs to now, in the server's local time: the day
// "2026-12-21", the month "2026-12", or "" for a quota over all time.
std::string period_now(const std::string& period) {
  const std::tm local = local_time(std::time(nullptr)).fields;
  char buffer[16];
  if (period == "day")
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
  else if (period == "month")
    std::strftime(buffer, sizeof buffer, "%Y-%m", &local);
  else
    return "";
  return buffer;
}

BodyJson load_quotas() {
  BodyJson file = load_panel_file(quota_file());
  if (!file.contains("quotas") || !file["quotas"].is_object()) file["quotas"] = BodyJson::object();
  return file;
}

void save_quotas(const BodyJson& file) { save_panel_file(quota_file(), file); }

std::uint64_t used_bytes(const BodyJson& quota, std::uint64_t counter) {
  std::uint64_t base = quota.value("base_bytes", std::uint64_t{0});
  // A counter below the base was reset (the user recreated): count it whole.
  return counter >= base ? counter - base : counter;
}

Json status_of(const BodyJson& quota, std::optional<std::uint64_t> counter) {
  std::uint64_t limit = quota.value("limit_bytes", std::uint64_t{1});
  int warn = quota.value("warn_percent", kDefaultWarnPercent);
  Json status = {{"limit_bytes", limit},
                 {"period", quota.value("period", std::string("total"))},
                 {"warn_percent", warn},
                 {"used_bytes", nullptr},
                 {"percent", nullptr},
                 {"warning", false},
                 {"exhausted", quota.value("exhausted", false)},
                 {"period_start", quota.value("period_start", std::string())}};
  if (counter) {
    std::uint64_t used = used_bytes(quota, *counter);
    double percent =
        limit == 0 ? 100.0 : 100.0 * static_cast<double>(used) / static_cast<double>(limit);
    status["used_bytes"] = used;
    status["percent"] = static_cast<int>(percent > 999 ? 999 : percent);
    status["warning"] = percent >= warn;
  }
  return status;
}

std::optional<std::uint64_t> counter_of(const Json& user) {
  auto it = user.find("transfer_bytes");
  if (it == user.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// The user's cumulative counter now, read from the one user: UserList's
// "Transfer Bytes" is the sum of the four byte counters UserGet prints. A
// user or hub that does not exist ends the request (404).
std::uint64_t read_counter(const HubUserPath& ref) {
  Json record = item_object(read_user_get(ref.hub, ref.username));
  std::uint64_t total = 0;
  for (const char* key : {"Outgoing Unicast Total Size", "Outgoing Broadcast Total Size",
                          "Incoming Unicast Total Size", "Incoming Broadcast Total Size"})
    total += count_of(record, key);
  return total;
}

Json answer(const std::string& message, Json quota) {
  return {{"success", true}, {"message", message}, {"quota", std::move(quota)}};
}

// Turns the user on again when the quota had cut it off.
void release(const HubUserPath& ref, bool exhausted) {
  if (exhausted) set_user_access(ref.hub, ref.username, true);
}

}  // namespace

Json quota_status(const std::string& hub, const Json& user) {
  std::string username = user.value("username", std::string());
  std::lock_guard lock(QUOTA_MUTEX);
  BodyJson file = load_quotas();
  auto it = file["quotas"].find(key_of(hub, username));
  if (it == file["quotas"].end()) return nullptr;
  return status_of(*it, counter_of(user));
}

bool quota_exhausted(const std::string& hub, const std::string& username) {
  std::lock_guard lock(QUOTA_MUTEX);
  BodyJson file = load_quotas();
  auto it = file["quotas"].find(key_of(hub, username));
  if (it == file["quotas"].end() || !it->value("exhausted", false)) return false;
  // A new period has begun and the next check releases the user.
  return period_now(it->value("period", std::string("total"))) ==
         it->value("period_start", std::string());
}

Json get_user_quota(const Request& request) {
  HubUserPath ref = hub_user_path(request);
  std::uint64_t counter = read_counter(ref);
  std::lock_guard lock(QUOTA_MUTEX);
  BodyJson file = load_quotas();
  auto it = file["quotas"].find(key_of(ref.hub, ref.username));
  Json quota = it == file["quotas"].end() ? Json(nullptr) : status_of(*it, counter);
  return {{"success", true}, {"quota", std::move(quota)}};
}

const BodyType QUOTA{
    "Quota",
    {{"limit_bytes", "Лимит трафика", FieldType::kInteger, Presence::kRequired, nullptr, nullptr,
      IntegerRange{1, static_cast<std::int64_t>(kMaxLimitBytes)}},
     {"period", "Период", FieldType::kText, Presence::kRequired, nullptr, &kQuotaPeriod},
     {"warn_percent", "Порог предупреждения", FieldType::kInteger, Presence::kDefault,
      kDefaultWarnPercent, nullptr, IntegerRange{1, 100}}}};

Json set_user_quota(const Request& request) {
  HubUserPath ref = hub_user_path(request);
  std::uint64_t limit = request.body.at("limit_bytes").get<std::uint64_t>();
  std::string period = request.body.at("period").get<std::string>();
  check_script_value(period, kQuotaPeriod);
  if (period != "day" && period != "month" && period != "total")
    throw ApiError(400, "Поле «Период»: одно из значений day, month, total");
  std::uint64_t warn = request.body.at("warn_percent").get<std::uint64_t>();
  std::uint64_t counter = read_counter(ref);
  bool release_user = false;
  Json status;
  {
    std::lock_guard lock(QUOTA_MUTEX);
    BodyJson file = load_quotas();
    BodyJson& quota = file["quotas"][key_of(ref.hub, ref.username)];
    bool same_period = quota.is_object() && quota.value("period", std::string()) == period;
    if (!same_period) {
      bool was_exhausted = quota.is_object() && quota.value("exhausted", false);
      quota = {{"hub", ref.hub},
               {"username", ref.username},
               {"base_bytes", counter},
               {"period_start", period_now(period)},
               {"exhausted", false}};
      release_user = was_exhausted;
    }
    quota["limit_bytes"] = limit;
    quota["period"] = period;
    quota["warn_percent"] = warn;
    if (quota.value("exhausted", false) && used_bytes(quota, counter) < limit) {
      quota["exhausted"] = false;
      release_user = true;
    }
    save_quotas(file);
    status = status_of(quota, counter);
  }
  release(ref, release_user);
  return answer("Квота пользователя " + ref.username + " сохранена", std::move(status));
}

Json delete_user_quota(const Request& request) {
  HubUserPath ref = hub_user_path(request);
  bool found = false;
  bool exhausted = false;
  {
    std::lock_guard lock(QUOTA_MUTEX);
    BodyJson file = load_quotas();
    auto it = file["quotas"].find(key_of(ref.hub, ref.username));
    if (it != file["quotas"].end()) {
      found = true;
      exhausted = it->value("exhausted", false);
      file["quotas"].erase(it);
      save_quotas(file);
    }
  }
  if (!found) {
    // A quota outlives its user, so that it can still be removed; without
    // one, a user that does not exist is named as such.
    read_user_get(ref.hub, ref.username);
    throw ApiError(404, "У пользователя нет квоты");
  }
  release(ref, exhausted);
  return answer("Квота пользователя " + ref.username + " снята", nullptr);
}

Json reset_user_quota(const Request& request) {
  HubUserPath ref = hub_user_path(request);
  std::uint64_t counter = read_counter(ref);
  bool exhausted = false;
  Json status;
  {
    std::lock_guard lock(QUOTA_MUTEX);
    BodyJson file = load_quotas();
    auto it = file["quotas"].find(key_of(ref.hub, ref.username));
    if (it == file["quotas"].end()) throw ApiError(404, "У пользователя нет квоты");
    exhausted = it->value("exhausted", false);
    (*it)["base_bytes"] = counter;
    (*it)["period_start"] = period_now(it->value("period", std::string("total")));
    (*it)["exhausted"] = false;
    save_quotas(file);
    status = status_of(*it, counter);
  }
  release(ref, exhausted);
  return answer("Счётчик квоты пользователя " + ref.username + " сброшен", std::move(status));
}

int check_quotas_once() {
  try {
    struct HubQuotas {
      std::vector<std::string> keys;
      bool any_exhausted = false;
    };
    std::map<std::string, HubQuotas> hubs;
    {
      std::lock_guard lock(QUOTA_MUTEX);
      BodyJson file = load_quotas();
      for (auto& [key, quota] : file["quotas"].items()) {
        HubQuotas& hub = hubs[quota.value("hub", std::string())];
        hub.keys.push_back(key);
        hub.any_exhausted = hub.any_exhausted || quota.value("exhausted", false);
      }
    }
    int changed = 0;
    for (const auto& [hub, quotas] : hubs) {
      if (hub.empty() || hub.find_first_of(" \"\n") != std::string::npos) continue;
      // Only the sessions tell that a user at the limit is on again (turned on
      // by other means): its traffic would otherwise run on unchecked.
      const CommandResult result = run_as_admin(
          hub_script(hub, quotas.any_exhausted ? "UserList\nSessionList" : "UserList"));
      if (!command_succeeded(result, "UserList")) {
        log_error("quota check: cannot read the users of hub " + hub);
        continue;
      }
      std::map<std::string, std::uint64_t> counters;
      for (const Json& record : user_list_records(command_text(result, "UserList")))
        counters[to_lower(record.value("User Name", std::string()))] =
            count_of(record, "Transfer Bytes");
      std::set<std::string> connected;  // users with a live session, lower case
      if (command_succeeded(result, "SessionList"))
        for (const Json& session :
             item_records(command_text(result, "SessionList"), "Session Name"))
          connected.insert(to_lower(text_of(session, "User Name")));
      // Decide under the lock, act on the server after it.
      std::vector<std::pair<std::string, bool>> actions;  // username, turn on
      {
        std::lock_guard lock(QUOTA_MUTEX);
        BodyJson file = load_quotas();
        for (const std::string& key : quotas.keys) {
          auto it = file["quotas"].find(key);
          if (it == file["quotas"].end()) continue;
          BodyJson& quota = *it;
          std::string username = quota.value("username", std::string());
          auto counter = counters.find(to_lower(username));
          if (counter == counters.end()) continue;
          std::string now = period_now(quota.value("period", std::string("total")));
          if (now != quota.value("period_start", std::string())) {
            quota["period_start"] = now;
            quota["base_bytes"] = counter->second;
          }
          bool over =
              used_bytes(quota, counter->second) >= quota.value("limit_bytes", std::uint64_t{1});
          bool exhausted = quota.value("exhausted", false);
          if (over != exhausted) {
            quota["exhausted"] = over;
            actions.emplace_back(username, !over);
          } else if (over && connected.contains(to_lower(username))) {
            actions.emplace_back(username, false);
          }
        }
        save_quotas(file);
      }
      for (const auto& [username, turn_on] : actions) {
        try {
          set_user_access(hub, username, turn_on);
          log_info("quota: user " + username + " of hub " + hub +
                   (turn_on ? " turned on again" : " turned off at the limit"));
          ++changed;
        } catch (const ApiError&) {
          log_error("quota: cannot change user " + username + " of hub " + hub);
        }
      }
    }
    return changed;
  } catch (const std::exception& failure) {
    log_error(std::string("quota check failed: ") + failure.what());
    return 0;
  }
}

QuotaChecker::QuotaChecker(std::chrono::seconds interval)
    : interval_(interval), thread_([this] { run(); }) {}

QuotaChecker::~QuotaChecker() { stop(); }

void QuotaChecker::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void QuotaChecker::run() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, interval_, [this] { return stopping_; })) {
    lock.unlock();
    check_quotas_once();
    lock.lock();
  }
}

std::chrono::seconds quota_check_interval() {
  const char* text = std::getenv("QUOTA_CHECK_SECONDS");
  if (text == nullptr || !all_digits(text) || std::string_view(text).size() > 6)
    return std::chrono::seconds(60);
  std::uint64_t seconds = digits_or_zero(text);
  if (seconds < 5 || seconds > 86400) return std::chrono::seconds(60);
  return std::chrono::seconds(seconds);
}
