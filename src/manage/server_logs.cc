/*
 * Lists, downloads and tails the VPN server's log files, and rebuilds a hub's connection history
 * from its security logs. The list and the syslog state come from one tool run; names_under picks
 * names from it and download fetches them in a second run, into memory. get_hub_security_log and
 * get_user_connections share this path through history_sources and hub_history, which hands the
 * joined text to parse_connection_history. get_log_file works differently: it streams a private
 * copy through LogFileBody and is counted in DOWNLOADS, which concurrent requests share.
 */
#include "manage/server_logs.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "bridge/command_runner.h"
#include "bridge/output.h"
#include "bridge/run_scope.h"
#include "bridge/script_values.h"
#include "bridge/tool_table.h"
#include "core/api_error.h"
#include "core/text.h"
#include "manage/tool_failure.h"
#include "manage/tool_reading.h"
#include "manage/tool_run.h"
#include "manage/tool_workspace.h"

namespace {

constexpr std::size_t kMaxLogBytes = 32u << 20;
constexpr std::size_t kTailLines = 500;
// How many of a hub's newest security logs make its connection history.
constexpr std::size_t kHistoryFiles = 3;
constexpr std::chrono::seconds kLogTimeout{60};

// Downloads under way at once, from the tool's run to the last byte sent:
// each holds a private copy of a file that may be tens of megabytes on disk
// and a run of the tool.
std::atomic<int> DOWNLOADS{0};

// One place among kMaxLogDownloads, held while it lives.
class DownloadSlot {
 public:
  // Throws ApiError 503 with Retry-After when every place is taken.
  DownloadSlot() {
    // fetch_add gives the count before this one, so with kMaxLogDownloads places taken the next
    // request sees at least that number and is refused. The place must be given back by hand,
    // because the destructor does not run for an object whose constructor throws.
    if (DOWNLOADS.fetch_add(1) >= kMaxLogDownloads) {
      DOWNLOADS.fetch_sub(1);
      throw ApiError(503,
                     "Уже идёт слишком много загрузок журналов, повторите попытку через "
                     "несколько секунд",
                     2);
    }
  }
  ~DownloadSlot() { DOWNLOADS.fetch_sub(1); }
  DownloadSlot(const DownloadSlot&) = delete;
  DownloadSlot& operator=(const DownloadSlot&) = delete;
};

// A downloaded log sent from its private copy, which goes with the slot
// once the body is written or dropped.
class LogFileBody : public BodyFile {
 public:
  // Takes over the slot and the workspace, so both last as long as the body does. If the file
  // cannot be opened, the throw destroys the members already built and frees both.
  LogFileBody(std::unique_ptr<DownloadSlot> slot, std::unique_ptr<ToolWorkspace> workspace,
              const std::filesystem::path& file, std::uint64_t size)
      : slot_(std::move(slot)),
        workspace_(std::move(workspace)),
        file_(file, std::ios::binary),
        size_(size) {
    if (!file_) throw ApiError(500, "Не удалось прочитать файл журнала");
  }

  std::uint64_t size() const override { return size_; }

  std::size_t read(std::span<char> buffer) override {
    // A last read that comes up short sets the end and fail bits but not the bad bit, so it
    // returns the bytes it got, and later reads return 0. Only a real input error throws.
    file_.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (file_.bad()) throw std::runtime_error("reading a downloaded log failed");
    return static_cast<std::size_t>(file_.gcount());
  }

 private:
  // Declared in this order so that the file closes before its directory is
  // removed, and the slot is given back last.
  std::unique_ptr<DownloadSlot> slot_;
  std::unique_ptr<ToolWorkspace> workspace_;
  std::ifstream file_;
  std::uint64_t size_;
};

void map_log_field(Json& record, const std::string& key, const std::string& value) {
  if (key == "File Size") {
    const std::optional<std::uint64_t> bytes = tool_number(value);
    record["size"] = bytes ? Json(*bytes) : Json(nullptr);
  } else if (key == "Updated on") {
    record["updated"] = tool_time_json(value);
  }
}

// The listed files and the syslog state, from one run.
std::pair<Json, Json> list_and_syslog() {
  HeavyRunScope heavy;  // the list of every log file
  const CommandResult read = run_or_fail("LogFileList\nSyslogGet");
  return {parse_log_file_list(command_text(read, "LogFileList")),
          parse_syslog(command_text(read, "SyslogGet"))};
}

// What a hub's connection history is read from: the listed files, the syslog
// state and the server's start time, from one run. It selects the hub first,
// so that a hub that does not exist ends the request (404) rather than
// reading as a hub without logs.
struct HistorySources {
  Json files;
  Json syslog;
  std::string server_started;
};

HistorySources history_sources(const std::string& hub) {
  HeavyRunScope heavy;  // the list of every log file
  const CommandResult read =
      run_or_fail(hub_script(hub, "LogFileList\nSyslogGet\nServerStatusGet"), {Target::kHub, hub});
  return {parse_log_file_list(command_text(read, "LogFileList")),
          parse_syslog(command_text(read, "SyslogGet")),
          text_of(item_object(command_text(read, "ServerStatusGet")), "Server Started at")};
}

bool is_listed(const Json& files, const std::string& name) {
  for (const Json& file : files)
    if (file.value("name", "") == name) return true;
  return false;
}

// The listed names beginning with `prefix`, newest first (the names hold
// their dates, so their order is their age).
std::vector<std::string> names_under(const Json& files, std::string_view prefix) {
  std::vector<std::string> names;
  for (const Json& file : files) {
    const std::string name = file.value("name", "");
    // A listed name goes into a tool script later, so names that fail is_log_file_name are dropped
    // here.
    if (name.starts_with(prefix) && is_log_file_name(name)) names.push_back(name);
  }
  std::sort(names.rbegin(), names.rend());
  return names;
}

// The contents of `names`, downloaded in one run; a file the server did not
// give is the empty text.
std::vector<std::string> download(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  ToolWorkspace workspace;
  std::string script;
  // Each file is saved under its index, 0.log, 1.log and so on, which ties contents[i] to names[i]
  // whatever slashes the name has.
  for (std::size_t i = 0; i < names.size(); ++i)
    script +=
        (i ? "\n" : "") + ("LogFileGet " + names[i] + " /SAVEPATH:" + std::to_string(i) + ".log");
  CommandResult result = workspace.run(script, kLogTimeout);
  // Only code -1 ends the request here. Another failure shows as a file that is not there, which
  // value_or turns into an empty text, so one lost log does not cost the others.
  if (result.code == -1) throw tool_failure(result, {});
  std::vector<std::string> contents;
  for (std::size_t i = 0; i < names.size(); ++i)
    contents.push_back(normalize_line_ends(
        decode_utf8_lossy(workspace.take(std::to_string(i) + ".log", kMaxLogBytes).value_or(""))));
  return contents;
}

Json tail(std::string_view text) {
  std::vector<std::string_view> all = lines(text);
  if (!all.empty() && all.back().empty()) all.pop_back();
  // With 1200 lines the answer starts at index 700; the comparison comes first because an unsigned
  // difference below zero would wrap.
  const std::size_t from = all.size() > kTailLines ? all.size() - kTailLines : 0;
  Json out = Json::array();
  for (std::size_t i = from; i < all.size(); ++i) out.push_back(std::string(all[i]));
  return out;
}

// The text between `open` and the next `close` after position `from` in
// `line`, or "".
std::string between(std::string_view line, std::string_view open, std::string_view close,
                    std::size_t from = 0) {
  const std::size_t start = line.find(open, from);
  if (start == std::string_view::npos) return "";
  // With `open` as "Port number: " and `close` as ",", the line "Port number: 443, and more" gives
  // "443". A missing `close` gives the empty text, not the rest of the line.
  const std::size_t begin = start + open.size();
  const std::size_t end = line.find(close, begin);
  if (end == std::string_view::npos) return "";
  return std::string(line.substr(begin, end - begin));
}

Json number_or_null(const std::string& text) {
  if (text.empty() || text.size() > 19 || !all_digits(text)) return nullptr;
  return digits_or_zero(text);
}

const std::string& hub_param(const Request& request) { return request.param("hub_name"); }

Json hub_history(const std::string& hub, const HistorySources& sources, std::string* newest_name,
                 std::string* newest_text) {
  // The closing slash keeps hub "A" from matching the logs of a hub "AB".
  const std::vector<std::string> names = names_under(sources.files, "security_log/" + hub + "/");
  std::vector<std::string> chosen(names.begin(),
                                  names.begin() + std::min(names.size(), kHistoryFiles));
  std::vector<std::string> contents = download(chosen);
  // Oldest first, so that a session begun in one file and ended in the next
  // is read as one.
  std::string all;
  // The test comes before the decrement, so three files are visited as 2, 1, 0. The added line
  // feed keeps the last line of one file from joining the first of the next; a blank line it may
  // leave is skipped by the parser as too short.
  for (std::size_t i = contents.size(); i-- > 0;) all += contents[i] + "\n";
  // Both outputs may be null and stay untouched when the hub has no logs, which
  // get_hub_security_log reads as an empty name.
  if (newest_name && !chosen.empty()) *newest_name = chosen.front();
  if (newest_text && !contents.empty()) *newest_text = contents.front();
  return parse_connection_history(all, sources.server_started);
}

}  // namespace

Json parse_log_file_list(std::string_view output) {
  static const Json kDefaults = {{"size", nullptr}, {"updated", nullptr}};
  return group_records(output, "Log File Name", "name", kDefaults, map_log_field);
}

Json parse_syslog(std::string_view output) {
  Json answer = {{"enabled", false}, {"mode", ""}, {"host", ""}, {"port", ""}};
  for (const auto& [key, value] : item_pairs(output)) {
    if (key.find("syslog Send Function") != std::string::npos) {
      answer["mode"] = value;
      answer["enabled"] = !value.starts_with("Disable");
    } else if (key == "syslog Server Host Name") {
      answer["host"] = value;
    } else if (key == "syslog Server Port Number") {
      answer["port"] = value;
    }
  }
  if (answer["enabled"] == true)
    answer["message"] =
        "Журналы отправляются на сервер syslog: локальные файлы журналов больше не пополняются.";
  return answer;
}

// Reads the joined logs once, oldest line first. An authentication line ties a connection name to
// a user, a new-session line opens a record with that user, and a termination line closes it with
// the byte counts. For example, connection "C1" authenticated as "user1" and then given session
// "S1" makes a record with user "user1" and a null end, which the termination line of "S1" fills
// in. Records come back in reverse, the last opened first.
Json parse_connection_history(std::string_view log, std::string_view server_started) {
  struct Entry {
    Json record;
  };
  std::vector<Json> entries;
  std::vector<std::pair<std::string, std::string>> user_of_connection;
  // Searches from the end, so that a session name used again finds its latest record. The pointer
  // goes stale at the next push_back, hence its use at once and the reassignment below.
  auto find_entry = [&](const std::string& session) -> Json* {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
      if ((*it)["session"] == session) return &*it;
    return nullptr;
  };
  for (std::string_view line : lines(log)) {
    // The time takes the first 19 characters and the message starts at index 24, leaving five
    // between, enough for a fraction such as ".123" and a space. Shorter lines, blank ones among
    // them, hold no message.
    if (line.size() < 24) continue;
    const std::string time(line.substr(0, 19));
    const std::string_view message = line.substr(24);
    if (message.starts_with("Connection \"")) {
      const std::string cid = between(message, "Connection \"", "\"");
      const std::string user = between(message, "Successfully authenticated as user \"", "\"");
      if (!user.empty()) {
        user_of_connection.emplace_back(cid, user);
        continue;
      }
      const std::string session = between(message, "The new session \"", "\"");
      if (session.empty()) continue;
      Json user_name = nullptr;
      // The latest match wins if a connection name comes back. With no match, as when the
      // authentication stands in a log that was not read, the user stays null.
      for (auto it = user_of_connection.rbegin(); it != user_of_connection.rend(); ++it)
        if (it->first == cid) {
          user_name = it->second;
          break;
        }
      const std::string address = between(message, "(IP address: ", ",");
      entries.push_back({{"session", session},
                         {"user", user_name},
                         {"client_address", address.empty() ? Json(nullptr) : Json(address)},
                         {"client_port", number_or_null(between(message, "Port number: ", ","))},
                         {"start", time},
                         {"end", nullptr},
                         {"bytes_out", nullptr},
                         {"bytes_in", nullptr}});
    } else if (message.starts_with("Session \"") &&
               message.find("The session has been terminated.") != std::string_view::npos) {
      const std::string session = between(message, "Session \"", "\"");
      Json* entry = find_entry(session);
      // An end without an open record, such as for a session begun before the oldest log read,
      // gets a record of its own with no start and no user. A record already closed is not
      // overwritten.
      if (!entry || !(*entry)["end"].is_null()) {
        entries.push_back({{"session", session},
                           {"user", nullptr},
                           {"client_address", nullptr},
                           {"client_port", nullptr},
                           {"start", nullptr},
                           {"end", nullptr},
                           {"bytes_out", nullptr},
                           {"bytes_in", nullptr}});
        entry = &entries.back();
      }
      (*entry)["end"] = time;
      (*entry)["bytes_out"] = number_or_null(between(message, "Total outgoing data size: ", " "));
      (*entry)["bytes_in"] = number_or_null(between(message, "Total incoming data size: ", " "));
    }
  }
  const std::optional<long long> started = tool_clock_seconds(server_started);
  Json out = Json::array();
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    Json& entry = *it;
    const std::optional<long long> began =
        entry["start"].is_string() ? tool_clock_seconds(entry["start"].get<std::string>())
                                   : std::nullopt;
    // An open session that began before the server last started cannot still be running. With a
    // server start at 10:00, one begun at 09:50 is interrupted and one begun at 10:05 is not; if
    // either time cannot be read the answer is false.
    entry["interrupted"] = entry["end"].is_null() && started && began && *began < *started;
    out.push_back(std::move(entry));
  }
  return out;
}

bool is_log_file_name(std::string_view name) {
  if (name.size() > 255 || !name.ends_with(".log")) return false;
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (std::size_t slash = name.find('/'); slash != std::string_view::npos;
       slash = name.find('/', from)) {
    parts.push_back(name.substr(from, slash - from));
    from = slash + 1;
  }
  parts.push_back(name.substr(from));
  const bool shape =
      (parts.size() == 2 && parts[0] == "server_log") ||
      (parts.size() == 3 && (parts[0] == "security_log" || parts[0] == "packet_log"));
  if (!shape) return false;
  for (std::string_view part : parts) {
    if (part.empty() || part == "." || part == ".." || part.starts_with("-")) return false;
    try {
      // check_command_value reports by throwing; here that becomes false, so names_under can skip
      // one bad name without failing the request.
      check_command_value(part);
    } catch (const ApiError&) {
      return false;
    }
  }
  return true;
}

void check_log_file_name(const std::string& name) {
  if (!is_log_file_name(name)) throw ApiError(400, "Недопустимое имя файла журнала");
}

Json get_log_files(const Request&) {
  auto [files, syslog] = list_and_syslog();
  return {{"success", true}, {"files", std::move(files)}, {"syslog", std::move(syslog)}};
}

Download get_log_file(const Request& request) {
  const std::string& name = request.param("name");
  // Taken before the workspace and the run, so that a request over the limit costs neither.
  auto slot = std::make_unique<DownloadSlot>();
  auto workspace = std::make_unique<ToolWorkspace>();
  const std::string script = "LogFileGet " + name + " /SAVEPATH:download.log";
  CommandResult result = workspace->run(script, kLogTimeout);
  const std::string missing = "Файл журнала " + name + " не найден";
  if (!every_command_succeeded(script, result)) {
    // For a file it does not have the server gives no error code: the tool
    // says only that the download failed.
    if (result.code != -1 && !is_listed(list_and_syslog().first, name))
      throw ApiError(404, missing);
    throw tool_failure(result, {Target::kLogFile, "", name});
  }
  std::optional<std::uint64_t> size = workspace->file_size("download.log");
  if (!size) throw ApiError(404, missing);
  // Worked out while `workspace` still owns the directory, since the return moves it away.
  const std::filesystem::path file = workspace->path() / "download.log";
  return {name.substr(name.rfind('/') + 1), "text/plain; charset=utf-8",
          std::make_unique<LogFileBody>(std::move(slot), std::move(workspace), file, *size)};
}

Json get_server_log(const Request&) {
  auto [files, syslog] = list_and_syslog();
  const std::vector<std::string> names = names_under(files, "server_log/");
  std::string text;
  if (!names.empty()) text = download({names.front()}).front();
  return {{"success", true},
          {"file", names.empty() ? Json(nullptr) : Json(names.front())},
          {"lines", tail(text)},
          {"syslog", std::move(syslog)}};
}

Json get_hub_security_log(const Request& request) {
  const std::string& hub = hub_param(request);
  HistorySources sources = history_sources(hub);
  std::string newest_name, newest_text;
  Json history = hub_history(hub, sources, &newest_name, &newest_text);
  return {{"success", true},
          {"file", newest_name.empty() ? Json(nullptr) : Json(newest_name)},
          {"lines", tail(newest_text)},
          {"connections", std::move(history)},
          {"syslog", std::move(sources.syslog)}};
}

Json get_user_connections(const Request& request) {
  const std::string& hub = hub_param(request);
  const std::string& user = request.param("username");
  HistorySources sources = history_sources(hub);
  Json mine = Json::array();
  // Names are compared in lower case. Records whose user is null are left out, and with them a
  // session whose authentication lies in a log older than those read.
  const std::string wanted = to_lower(user);
  for (Json& entry : hub_history(hub, sources, nullptr, nullptr))
    if (entry["user"].is_string() && to_lower(entry["user"].get<std::string>()) == wanted)
      mine.push_back(std::move(entry));
  return {
      {"success", true}, {"connections", std::move(mine)}, {"syslog", std::move(sources.syslog)}};
}
