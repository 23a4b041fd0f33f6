#include "manage/admin_ip.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "access/admin_run.h"
#include "bridge/output.h"
#include "bridge/session_pool.h"
#include "core/api_error.h"
#include "core/files.h"
#include "core/settings.h"
#include "core/text.h"
#include "manage/tool_run.h"

namespace {

constexpr std::string_view kFileName = "adminip.txt";

constexpr std::string_view kHeader =
    "# Written by Tarnwick Server Admin: the VPN server takes management\n"
    "# connections from this machine only. Delete this file to lift the limit.\n";

std::mutex CHANGE_LOCK;

std::filesystem::path admin_ip_path() { return SOFTETHER_CONFIG_DIR / kFileName; }

// The server, reading the file on every connection, sees the old rules or
// the new ones, never a part. It runs as root, so the owner-only mode of a
// private replace keeps it readable, as its own configuration file is.
void replace_file(const std::filesystem::path& path, std::string_view text) {
  try {
    replace_private_file(path, text);
  } catch (const std::system_error& error) {
    throw ApiError(500, "Не удалось записать " + path_text(path) + ": " + error.code().message());
  }
}

// A file that was already gone is no failure.
void remove_if_present(const std::filesystem::path& path) {
  const std::string reason = remove_file(path);
  std::error_code ignored;
  if (!reason.empty() && std::filesystem::exists(std::filesystem::symlink_status(path, ignored)))
    throw ApiError(500, "Не удалось удалить " + path_text(path) + ": " + reason);
}

bool is_ours(const std::vector<std::string>& rules) {
  const std::vector<std::string>& ours = local_only_rules();
  return std::all_of(rules.begin(), rules.end(), [&](const std::string& rule) {
    return std::find(ours.begin(), ours.end(), rule) != ours.end();
  });
}

Json admin_ip_state() {
  const std::filesystem::path path = admin_ip_path();
  std::error_code ignored;
  const std::optional<std::string> text = read_file_bytes(path);
  std::vector<std::string> rules = text ? read_admin_ip_rules(*text) : std::vector<std::string>{};
  std::vector<std::string> sorted = rules;
  std::vector<std::string> ours = local_only_rules();
  std::sort(sorted.begin(), sorted.end());
  std::sort(ours.begin(), ours.end());
  return {{"success", true},
          {"path", path_text(path)},
          {"available", std::filesystem::is_directory(SOFTETHER_CONFIG_DIR, ignored)},
          {"exists", text.has_value()},
          {"local_only", text.has_value() && sorted == ours},
          {"rules", std::move(rules)}};
}

}  // namespace

std::vector<std::string> read_admin_ip_rules(std::string_view text) {
  std::vector<std::string> rules;
  const std::string normalized = normalize_line_ends(text);
  for (std::string_view line : lines(normalized)) {
    line = line.substr(0, std::min(line.find('#'), line.find("//")));
    std::string rule;
    for (std::size_t at = 0; at < line.size();) {
      const std::size_t start = line.find_first_not_of(" \t", at);
      if (start == std::string_view::npos) break;
      const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
      if (!rule.empty()) rule += ' ';
      rule.append(line.substr(start, end - start));
      at = end;
    }
    if (!rule.empty()) rules.push_back(std::move(rule));
  }
  return rules;
}

const std::vector<std::string>& local_only_rules() {
  static const std::vector<std::string> kRules = {"127.0.0.1/32", "::1/128"};
  return kRules;
}

Json get_admin_ip(const Request&) { return admin_ip_state(); }

const BodyType ADMIN_IP_SETTINGS{
    "AdminIpSettings",
    {{"local_only", "Управление только с этой машины", FieldType::kBoolean, Presence::kRequired}}};

Json set_admin_ip(const Request& request) {
  const bool local_only = request.body.at("local_only").get<bool>();
  std::lock_guard lock(CHANGE_LOCK);
  const std::filesystem::path path = admin_ip_path();
  std::error_code ignored;
  if (!std::filesystem::is_directory(SOFTETHER_CONFIG_DIR, ignored))
    throw ApiError(409,
                   "Каталог настроек VPN-сервера не найден: " + path_text(SOFTETHER_CONFIG_DIR));
  if (const std::optional<std::string> text = read_file_bytes(path);
      text && !is_ours(read_admin_ip_rules(*text)))
    throw ApiError(409, "В файле " + path_text(path) +
                            " есть другие правила; панель их не меняет — измените файл вручную");

  std::string message;
  if (local_only) {
    std::string text(kHeader);
    for (const std::string& rule : local_only_rules()) text += rule + "\n";
    replace_file(path, text);
    // The panel reaches the server at SOFTETHER_HOST; when that is not this
    // machine, the limit would lock the panel out too. The server reads the
    // file only when a connection opens, so the check opens one of its own (a
    // one-off run, no held session).
    if (!every_command_succeeded("ServerInfoGet", run_as_admin_in({}, "ServerInfoGet"))) {
      remove_if_present(path);
      throw ApiError(500,
                     "С ограничением панель не смогла подключиться к управлению VPN-сервером; "
                     "ограничение снято");
    }
    // Sessions opened before the limit would go on working where new ones
    // are refused, and would hide it from the requests they serve.
    TOOL_SESSIONS.close_all();
    message = "Управление VPN-сервером разрешено только с этой машины";
  } else {
    remove_if_present(path);
    message = "Управление VPN-сервером разрешено с любого адреса";
  }
  Json answer = admin_ip_state();
  answer["message"] = std::move(message);
  return answer;
}
