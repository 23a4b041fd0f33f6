#include "manage/admin_ip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>

#include "access/admin_run.h"
#include "bridge/output.h"
#include "core/api_error.h"
#include "core/settings.h"
#include "core/text.h"

namespace {

constexpr std::string_view kFileName = "adminip.txt";

constexpr std::string_view kHeader =
    "# Written by Tarnwick Server Admin: the VPN server takes management\n"
    "# connections from this machine only. Delete this file to lift the limit.\n";

std::mutex CHANGE_LOCK;

std::filesystem::path admin_ip_path() { return SOFTETHER_CONFIG_DIR / kFileName; }

std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return std::move(text).str();
}

[[noreturn]] void fail(const std::string& what) {
  throw ApiError(500, what + ": " + std::generic_category().message(errno));
}

// A new file beside `path`, renamed over it: the server, reading on every
// connection, sees the old rules or the new ones, never a part.
void replace_file(const std::filesystem::path& path, std::string_view text) {
  std::string temp = path.string() + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) fail("Не удалось создать " + temp);
  bool written = ::fchmod(fd, 0644) == 0;
  for (std::string_view rest = text; written && !rest.empty();) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) rest.remove_prefix(static_cast<std::size_t>(n));
  }
  written = written && ::fsync(fd) == 0;
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    errno = error;
    fail("Не удалось записать " + path.string());
  }
}

void remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail("Не удалось удалить " + path.string());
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
  const std::optional<std::string> text = read_text(path);
  std::vector<std::string> rules = text ? read_admin_ip_rules(*text) : std::vector<std::string>{};
  std::vector<std::string> sorted = rules;
  std::vector<std::string> ours = local_only_rules();
  std::sort(sorted.begin(), sorted.end());
  std::sort(ours.begin(), ours.end());
  return {{"success", true},
          {"path", path.string()},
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

Json set_admin_ip(const Request& request) {
  const bool local_only = request.body.at("local_only").get<bool>();
  std::lock_guard lock(CHANGE_LOCK);
  const std::filesystem::path path = admin_ip_path();
  std::error_code ignored;
  if (!std::filesystem::is_directory(SOFTETHER_CONFIG_DIR, ignored))
    throw ApiError(409, "Каталог настроек VPN-сервера не найден: " + SOFTETHER_CONFIG_DIR.string());
  if (const std::optional<std::string> text = read_text(path);
      text && !is_ours(read_admin_ip_rules(*text)))
    throw ApiError(409, "В файле " + path.string() +
                            " есть другие правила; панель их не меняет — измените файл вручную");

  std::string message;
  if (local_only) {
    std::string text(kHeader);
    for (const std::string& rule : local_only_rules()) text += rule + "\n";
    replace_file(path, text);
    // The panel reaches the server at SOFTETHER_HOST; when that is not this
    // machine, the limit would lock the panel out too.
    if (!command_completed(run_as_admin("ServerInfoGet"))) {
      remove_file(path);
      throw ApiError(500,
                     "С ограничением панель не смогла подключиться к управлению VPN-сервером; "
                     "ограничение снято");
    }
    message = "Управление VPN-сервером разрешено только с этой машины";
  } else {
    remove_file(path);
    message = "Управление VPN-сервером разрешено с любого адреса";
  }
  Json answer = admin_ip_state();
  answer["message"] = std::move(message);
  return answer;
}
