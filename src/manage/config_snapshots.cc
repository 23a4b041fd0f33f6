#include "manage/config_snapshots.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "access/admin_run.h"
#include "access/factory_reset.h"
#include "access/password_flows.h"
#include "bridge/output.h"
#include "bridge/run_scope.h"
#include "bridge/tool_table.h"
#include "core/api_error.h"
#include "core/clock.h"
#include "core/files.h"
#include "core/settings.h"
#include "core/text.h"
#include "manage/tool_failure.h"
#include "manage/tool_run.h"
#include "manage/tool_workspace.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxConfigBytes = 64u << 20;
// Beyond this many cells the line comparison gives up and shows a whole
// replacement, so no request can make it take unbounded time or memory.
constexpr std::size_t kMaxDiffCells = 4'000'000;
constexpr std::string_view kRestoreWord = "ВОССТАНОВИТЬ";
constexpr std::string_view kConfigFile = "snapshot.config";
constexpr std::chrono::seconds kConfigTimeout{60};
constexpr std::chrono::seconds kRestartWait{40};
// The tool's exit code in programming mode when the server refuses the
// password it signs in with.
constexpr int kPasswordRefused = 12;

// Saving, listing and pruning never interleave.
std::mutex snapshot_mutex;

fs::path snapshot_dir() { return BASE_DIR / "snapshots"; }

void ensure_dir() {
  std::error_code error;
  fs::create_directories(snapshot_dir(), error);
  if (error) throw ApiError(500, "Не удалось создать каталог снимков");
  fs::permissions(snapshot_dir(), fs::perms::owner_all, fs::perm_options::replace, error);
}

// An id is "YYYYMMDD-HHMMSS-UUUUUU" (UTC, microseconds).
bool is_snapshot_id(std::string_view id) {
  if (id.size() != 22 || id[8] != '-' || id[15] != '-') return false;
  for (std::size_t i = 0; i < id.size(); ++i)
    if (i != 8 && i != 15 && (id[i] < '0' || id[i] > '9')) return false;
  return true;
}

std::string read_all(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A reader sees the old file or the new one; a failure leaves no draft.
void write_atomically(const fs::path& path, std::string_view content) {
  try {
    replace_private_file(path, content);
  } catch (const std::system_error&) {
    throw ApiError(500, "Не удалось сохранить снимок конфигурации");
  }
}

std::string new_id(std::chrono::system_clock::time_point now) {
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
  const std::tm utc = utc_fields(seconds);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
  char id[40];
  std::snprintf(id, sizeof id, "%s-%06lld", text, static_cast<long long>(micros % 1'000'000));
  return id;
}

std::string iso_time(std::string_view id) {
  return std::string(id.substr(0, 4)) + "-" + std::string(id.substr(4, 2)) + "-" +
         std::string(id.substr(6, 2)) + "T" + std::string(id.substr(9, 2)) + ":" +
         std::string(id.substr(11, 2)) + ":" + std::string(id.substr(13, 2)) + "Z";
}

// The entries on disk, newest first. Caller holds snapshot_mutex.
std::vector<Json> list_entries() {
  std::vector<Json> entries;
  std::error_code error;
  for (const fs::directory_entry& file : fs::directory_iterator(snapshot_dir(), error)) {
    const std::string name = file.path().filename().string();
    if (!name.ends_with(".json")) continue;
    const std::string id = name.substr(0, name.size() - 5);
    if (!is_snapshot_id(id)) continue;
    Json entry = Json::parse(read_all(file.path()), nullptr, false);
    if (!entry.is_object()) continue;
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const Json& a, const Json& b) { return a.value("id", "") > b.value("id", ""); });
  return entries;
}

// Caller holds snapshot_mutex. The entry goes first, so a snapshot half
// removed is no longer listed.
void remove_files(const std::string& id) {
  std::error_code ignored;
  fs::remove(snapshot_dir() / (id + ".json"), ignored);
  fs::remove(snapshot_dir() / (id + ".config"), ignored);
}

// An entry saved before snapshots had kinds counts as automatic, as every
// snapshot was pruned then.
bool is_manual(const Json& entry) { return entry.value("manual", false) == true; }

// Only automatic snapshots count against SNAPSHOT_KEEP. Caller holds
// snapshot_mutex.
void prune() {
  std::size_t automatic = 0;
  for (const Json& entry : list_entries()) {
    if (is_manual(entry)) continue;
    const std::string id = entry.value("id", "");
    if (++automatic > SNAPSHOT_KEEP && is_snapshot_id(id)) remove_files(id);
  }
}

// The content of snapshot `id` from a request: 404 when there is none. The
// id is checked against its fixed form first, so no other file is reached.
std::string load_snapshot(const std::string& id) {
  if (!is_snapshot_id(id)) throw ApiError(404, "Снимок не найден");
  std::lock_guard lock(snapshot_mutex);
  const fs::path path = snapshot_dir() / (id + ".config");
  std::error_code error;
  if (!fs::is_regular_file(path, error) || !fs::exists(snapshot_dir() / (id + ".json"), error))
    throw ApiError(404, "Снимок не найден");
  return read_all(path);
}

std::string running_configuration() {
  ToolWorkspace workspace;
  const std::string script = "ConfigGet " + std::string(kConfigFile);
  CommandResult result = workspace.run(script, kConfigTimeout);
  std::optional<std::string> content = workspace.take(kConfigFile, kMaxConfigBytes);
  judged(std::move(result), script);
  if (!content || !is_configuration(*content))
    throw ApiError(500, "VPN-сервер не отдал конфигурацию");
  return *content;
}

std::string reason_from(const BodyJson& body, std::string_view fallback) {
  std::string reason = body.at("reason").get<std::string>();
  if (reason.empty()) return std::string(fallback);
  if (!is_valid_utf8(reason) || char_length(reason) > 200)
    throw ApiError(400, "Причина снимка: не более 200 символов");
  for (char32_t c : code_points(reason))
    if (c < 0x20 || c == 0x7F)
      throw ApiError(400, "Причина снимка: нельзя управляющие символы (перевод строки, табуляцию)");
  return reason;
}

// The "Server Started at" value of a "ServerStatusGet" run, or "".
std::string start_time(const CommandResult& status) {
  if (status.code != 0) return "";
  for (const KeyValue& pair : item_pairs(status.stdout_text))
    if (pair.first == "Server Started at") return pair.second;
  return "";
}

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> out = lines(text);
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

}  // namespace

bool is_configuration(std::string_view text) {
  // The server writes its configuration file with a byte order mark.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  for (std::string_view line : lines(text)) {
    std::string_view trimmed = trim(line);
    if (trimmed.empty() || trimmed.starts_with("#")) continue;
    return trimmed == "declare root";
  }
  return false;
}

bool is_counter_line(std::string_view line) {
  static constexpr std::string_view kCounters[] = {
      "ConfigRevision", "BroadcastBytes", "BroadcastCount", "UnicastBytes",
      "UnicastCount",   "LastCommTime",   "LastLoginTime",  "NumLogin"};
  // A value line is "<type> <name> <value>", indented by tabs.
  const std::string_view text = trim(line);
  const std::size_t type_end = text.find(' ');
  if (type_end == std::string_view::npos) return false;
  const std::string_view rest = text.substr(type_end + 1);
  const std::string_view name = rest.substr(0, rest.find(' '));
  return std::find(std::begin(kCounters), std::end(kCounters), name) != std::end(kCounters);
}

std::vector<DiffLine> diff_lines(std::string_view before, std::string_view after,
                                 std::size_t context, bool (*noise)(std::string_view line)) {
  const std::vector<std::string_view> a = text_lines(before);
  const std::vector<std::string_view> b = text_lines(after);
  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
    ++suffix;
  const std::size_t n = a.size() - prefix - suffix;
  const std::size_t m = b.size() - prefix - suffix;

  // The whole sequence of operations, then cut down to the context.
  std::vector<DiffLine> all;
  for (std::size_t i = 0; i < prefix; ++i) all.push_back({'=', std::string(a[i])});
  if (n * m <= kMaxDiffCells && n > 0 && m > 0) {
    // lcs[i][j]: longest common subsequence of a[i..] and b[j..] (middle part).
    std::vector<std::uint16_t> lcs((n + 1) * (m + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint16_t& { return lcs[i * (m + 1) + j]; };
    for (std::size_t i = n; i-- > 0;)
      for (std::size_t j = m; j-- > 0;)
        at(i, j) = a[prefix + i] == b[prefix + j] ? static_cast<std::uint16_t>(at(i + 1, j + 1) + 1)
                                                  : std::max(at(i + 1, j), at(i, j + 1));
    std::size_t i = 0, j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && a[prefix + i] == b[prefix + j]) {
        all.push_back({'=', std::string(a[prefix + i])});
        ++i;
        ++j;
      } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
        all.push_back({'-', std::string(a[prefix + i++])});
      } else {
        all.push_back({'+', std::string(b[prefix + j++])});
      }
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) all.push_back({'-', std::string(a[prefix + i])});
    for (std::size_t j = 0; j < m; ++j) all.push_back({'+', std::string(b[prefix + j])});
  }
  for (std::size_t i = a.size() - suffix; i < a.size(); ++i)
    all.push_back({'=', std::string(a[i])});

  if (noise) {
    std::vector<DiffLine> quiet;
    for (DiffLine& line : all) {
      if (line.op != '=' && noise(line.text)) {
        if (line.op == '-') continue;
        line.op = '=';
      }
      quiet.push_back(std::move(line));
    }
    all = std::move(quiet);
  }

  // Keep unchanged lines only within `context` of a change.
  std::vector<bool> keep(all.size(), false);
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (all[k].op == '=') continue;
    const std::size_t from = k >= context ? k - context : 0;
    const std::size_t to = std::min(all.size(), k + context + 1);
    for (std::size_t x = from; x < to; ++x) keep[x] = true;
  }
  std::vector<DiffLine> out;
  std::size_t skipped = 0;
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (keep[k]) {
      if (skipped) out.push_back({'@', std::to_string(skipped)});
      skipped = 0;
      out.push_back(std::move(all[k]));
    } else {
      ++skipped;
    }
  }
  if (skipped && !out.empty()) out.push_back({'@', std::to_string(skipped)});
  return out;
}

std::string keep_admin_password(std::string_view snapshot, std::string_view running) {
  constexpr std::string_view kBlock = "\tdeclare ServerConfiguration";
  constexpr std::string_view kPassword = "\t\tbyte HashedPassword ";
  // The server ends its lines with CR LF; a file edited by hand may not.
  // Lines are compared without their CR and keep it in the result.
  auto bare = [](std::string_view line) {
    return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
  };
  auto line_end = [](std::string_view line) { return line.ends_with('\r') ? "\r" : ""; };
  // The line range [open, close) of the block in `text`, as line indexes.
  auto block = [&](const std::vector<std::string_view>& text)
      -> std::optional<std::pair<std::size_t, std::size_t>> {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (bare(text[i]) != kBlock) continue;
      for (std::size_t j = i + 1; j < text.size(); ++j)
        if (bare(text[j]) == "\t}") return std::make_pair(i, j);
      return std::nullopt;
    }
    return std::nullopt;
  };
  auto password_line =
      [&](const std::vector<std::string_view>& text,
          std::pair<std::size_t, std::size_t> range) -> std::optional<std::size_t> {
    for (std::size_t i = range.first; i < range.second; ++i)
      if (bare(text[i]).starts_with(kPassword)) return i;
    return std::nullopt;
  };

  const std::vector<std::string_view> now = lines(running);
  const auto now_block = block(now);
  if (!now_block) return std::string(snapshot);
  const auto now_line = password_line(now, *now_block);
  if (!now_line) return std::string(snapshot);

  std::vector<std::string_view> old = lines(snapshot);
  const auto old_block = block(old);
  if (!old_block) return std::string(snapshot);
  std::string carried(bare(now[*now_line]));
  if (const auto old_line = password_line(old, *old_block)) {
    carried += line_end(old[*old_line]);
    old[*old_line] = carried;
  } else {
    carried += line_end(old[old_block->first]);
    old.insert(old.begin() + static_cast<std::ptrdiff_t>(old_block->first + 2), carried);
  }
  std::string out;
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (i) out += '\n';
    out += old[i];
  }
  return out;
}

Json store_snapshot(std::string_view content, std::string_view reason, SnapshotKind kind) {
  std::lock_guard lock(snapshot_mutex);
  ensure_dir();
  std::string id = new_id(std::chrono::system_clock::now());
  // Two snapshots within one microsecond get distinct ids.
  std::error_code error;
  while (fs::exists(snapshot_dir() / (id + ".json"), error))
    id = new_id(std::chrono::system_clock::now() + std::chrono::microseconds(1));
  Json entry = {{"id", id},
                {"time", iso_time(id)},
                {"reason", std::string(reason)},
                {"size", content.size()},
                {"manual", kind == SnapshotKind::kManual}};
  write_atomically(snapshot_dir() / (id + ".config"), content);
  write_atomically(snapshot_dir() / (id + ".json"), dump_json(entry));
  prune();
  return entry;
}

Json take_snapshot(std::string_view reason, SnapshotKind kind) {
  return store_snapshot(running_configuration(), reason, kind);
}

CommandResult run_after_snapshot(std::string_view reason, std::string_view script,
                                 const ScriptRun& run, const Subject& subject) {
  const Json entry = take_snapshot(reason);
  CommandResult result = run(script);
  if (result.failure == RunFailure::kRefused) {
    std::lock_guard lock(snapshot_mutex);
    remove_files(entry["id"].get<std::string>());
  }
  return judged(std::move(result), script, subject);
}

CommandResult run_after_snapshot(std::string_view reason, std::string_view script,
                                 const Subject& subject) {
  return run_after_snapshot(
      reason, script, [](std::string_view text) { return run_as_admin(text); }, subject);
}

Json get_snapshots(const Request&) {
  std::vector<Json> entries;
  {
    std::lock_guard lock(snapshot_mutex);
    entries = list_entries();
  }
  Json list = Json::array();
  for (Json& entry : entries) list.push_back(std::move(entry));
  return {{"success", true}, {"snapshots", std::move(list)}, {"keep", SNAPSHOT_KEEP}};
}

const BodyType SNAPSHOT_REQUEST{"SnapshotRequest",
                                {{"reason", "Причина", FieldType::kText, Presence::kDefault, ""}}};

Json create_snapshot(const Request& request) {
  const std::string reason = reason_from(request.body, "Вручную");
  Json entry = take_snapshot(reason, SnapshotKind::kManual);
  return {{"success", true}, {"message", "Снимок конфигурации сохранён"}, {"snapshot", entry}};
}

void check_snapshot_id(const std::string& id) {
  if (!is_snapshot_id(id)) throw ApiError(404, "Снимок не найден");
}

void check_snapshot_or_current(const std::string& id) {
  if (id != "current") check_snapshot_id(id);
}

Json get_snapshot(const Request& request) {
  const std::string& id = request.param("id");
  std::string content = load_snapshot(id);
  return {{"success", true},
          {"id", id},
          {"file_name", "vpn_server-" + id + ".config"},
          {"content", decode_utf8_lossy(content)}};
}

Json delete_snapshot(const Request& request) {
  const std::string& id = request.param("id");
  check_snapshot_id(id);
  std::lock_guard lock(snapshot_mutex);
  std::error_code error;
  if (!fs::exists(snapshot_dir() / (id + ".json"), error)) throw ApiError(404, "Снимок не найден");
  remove_files(id);
  return {{"success", true}, {"message", "Снимок удалён"}};
}

Json diff_snapshots(const Request& request) {
  const std::string& id = request.param("id");
  const std::string& other = request.param("other");
  const std::string before = load_snapshot(id);
  const std::string after = other == "current" ? running_configuration() : load_snapshot(other);
  const std::string from_text = normalize_line_ends(decode_utf8_lossy(before));
  const std::string to_text = normalize_line_ends(decode_utf8_lossy(after));
  auto listed = [](std::vector<DiffLine> lines, std::size_t& added, std::size_t& removed) {
    Json out = Json::array();
    for (DiffLine& line : lines) {
      if (line.op == '+') ++added;
      if (line.op == '-') ++removed;
      out.push_back({{"op", std::string(1, line.op)}, {"text", std::move(line.text)}});
    }
    return out;
  };
  std::size_t added = 0, removed = 0;
  Json lines = listed(diff_lines(from_text, to_text, 3, is_counter_line), added, removed);
  std::size_t all_added = 0, all_removed = 0;
  Json all_lines = listed(diff_lines(from_text, to_text), all_added, all_removed);
  const std::size_t counters = all_added + all_removed - added - removed;
  Json answer = {{"success", true},     {"from", id},         {"to", other},
                 {"added", added},      {"removed", removed}, {"lines", std::move(lines)},
                 {"counters", counters}};
  if (counters > 0) answer["all_lines"] = std::move(all_lines);
  return answer;
}

const BodyType RESTORE_CONFIRMATION{
    "RestoreConfirmation",
    {{"confirm", "Подтверждение", FieldType::kText, Presence::kDefault, ""}}};

Json restore_snapshot(const Request& request) {
  if (request.body.at("confirm").get<std::string>() != kRestoreWord)
    throw ApiError(400, "Для восстановления введите слово ВОССТАНОВИТЬ");
  const std::string& id = request.param("id");
  const std::string content = load_snapshot(id);
  if (!is_configuration(content)) throw ApiError(400, "Снимок не является конфигурацией сервера");

  // A password change between reading the running hash and loading the
  // snapshot would be undone by the load: the two wait for each other. A
  // reset that ran meanwhile ended the session: nothing is loaded then.
  const std::unique_lock flows = wait_for_password_flows(request);
  // The rounds below wait for the server's restart.
  HeavyRunScope heavy;
  const std::string running = running_configuration();
  Json before = store_snapshot(running, "Перед восстановлением снимка " + id);
  const std::string started = start_time(run_as_admin("ServerStatusGet"));

  {
    ToolWorkspace workspace;
    workspace.put(kConfigFile, keep_admin_password(content, running));
    const std::string script = "ConfigSet " + std::string(kConfigFile);
    judged(workspace.run(script, kConfigTimeout), script);
  }

  // The server restarts in-process after loading; the answer waits until it
  // has started anew and takes the panel's stored password, so the next
  // request sees the restored state and can reach it.
  bool restarted = false;
  CommandResult status;
  for (const auto deadline = std::chrono::steady_clock::now() + kRestartWait;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // A held session that meets the server still down is dropped by the
    // pool, so the next round asks on a fresh one.
    status = run_as_admin("ServerStatusGet");
    if (status.code == kPasswordRefused) break;
    if (status.code == 0) {
      const std::string now = start_time(status);
      restarted = !started.empty() && !now.empty() && now != started;
      // Without the start time from before, no restart can be seen: taking
      // the password is all there is to wait for.
      if (restarted || started.empty()) break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  if (status.code == kPasswordRefused)
    throw ApiError::with_members(
        502,
        "Конфигурация восстановлена, но VPN-сервер не принимает сохранённый пароль "
        "веб-интерфейса: пароль администратора сервера теперь другой. Задайте серверу пароль "
        "веб-интерфейса командой ServerPasswordSet утилиты vpncmd или сбросьте сервер к "
        "заводским настройкам и восстановите снимок " +
            before["id"].get<std::string>() + ", сохранённый перед восстановлением",
        {{"snapshot", before}, {"tool_output", tool_output(status)}});
  if (status.code != 0)
    throw ApiError::with_members(502,
                                 "Конфигурация загружена, но VPN-сервер не ответил после "
                                 "перезапуска: проверьте службу VPN-сервера",
                                 {{"snapshot", before}, {"tool_output", tool_output(status)}});
  return {{"success", true},
          {"message", restarted ? "Конфигурация восстановлена, сервер перезапущен"
                                : "Конфигурация загружена; сервер перезапускается"},
          {"restarted", restarted},
          {"snapshot", std::move(before)}};
}

int remove_snapshot_leftovers() {
  return remove_replace_leftovers_in(snapshot_dir(), [](std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view kind = name.substr(dot);
    return is_snapshot_id(name.substr(0, dot)) && (kind == ".json" || kind == ".config");
  });
}

Json reset_keeping_snapshot(const Request& request) {
  Json snapshot = nullptr;
  bool config_on_disk = false;
  constexpr std::string_view kReason = "Перед сбросом к заводским настройкам";
  try {
    snapshot = take_snapshot(kReason);
  } catch (const ApiError&) {
    // The server may not take the stored password any more (the usual reason
    // for a reset); the file the reset deletes is still there to keep.
    for (const fs::path& place : RESET_PLACES.config_files) {
      const fs::path path = BASE_DIR / place;
      std::error_code ignored;
      if (!fs::is_regular_file(path, ignored) || fs::file_size(path, ignored) > kMaxConfigBytes)
        continue;
      const std::string content = read_all(path);
      if (!is_configuration(content)) continue;
      config_on_disk = true;
      try {
        snapshot = store_snapshot(content, kReason);
        break;
      } catch (const ApiError&) {
      }
    }
  }
  Json answer = reset_server_settings(request);
  if (!snapshot.is_null())
    answer["steps"].insert(answer["steps"].begin(),
                           "Сохранён снимок конфигурации " + snapshot["id"].get<std::string>());
  else if (config_on_disk)
    answer["errors"].push_back("Снимок конфигурации не сохранён");
  answer["snapshot"] = std::move(snapshot);
  return answer;
}
