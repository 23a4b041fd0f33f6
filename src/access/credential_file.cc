#include "access/credential_file.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/settings.h"
#include "core/text.h"

namespace {

// A save reads, merges and rewrites, so saves must not interleave. Reads take
// the same lock: they are short, and a reader-writer lock would let a stream of
// reads starve a save.
std::mutex FILE_LOCK;

constexpr std::string_view kServerPrefix = "SERVER_PASSWORD=";
constexpr std::string_view kAdminPrefix = "ADMIN_PASSWORD=";
constexpr std::string_view kServerKey = "SERVER_PASSWORD";
constexpr std::string_view kPendingKey = "PENDING_SERVER_PASSWORD";
constexpr std::string_view kPendingPrefix = "PENDING_SERVER_PASSWORD=";
// Line feeds on every platform: the file stays the same bytes wherever it is
// written, and Windows' own editors read them.
constexpr std::string_view kLineEnd = "\n";

// The UTF-8 forms of what some reader of the file could take for a line break.
constexpr std::string_view kLineBreaks[] = {
    "\n", "\r", "\v", "\f", "\x1c", "\x1d", "\x1e", "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"};

// Lines end at LF, CR LF or a lone CR; the last line may lack its end.
std::vector<std::string_view> file_lines(std::string_view text) {
  std::vector<std::string_view> result;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    result.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) result.push_back(text.substr(start));
  return result;
}

std::optional<std::string> value_of(std::string_view line) {
  const std::string_view trimmed = trim(line);
  const std::string_view value = trimmed.substr(trimmed.find('=') + 1);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> find_password(std::string_view text) {
  // A save appends SERVER_PASSWORD after an ADMIN_PASSWORD entry it carries
  // over, so SERVER_PASSWORD must win wherever it stands for the saved
  // password to be the one read back.
  std::optional<std::string_view> admin_line;
  for (std::string_view line : file_lines(text)) {
    if (line.starts_with(kServerPrefix)) return value_of(line);
    if (!admin_line && line.starts_with(kAdminPrefix)) admin_line = line;
  }
  if (admin_line) return value_of(*admin_line);
  return std::nullopt;
}

// Entries in the order their keys first appeared.
class Entries {
 public:
  // A new key goes last; a known key takes the new value in its place.
  void put(std::string_view key, std::string_view value) {
    const auto [place, inserted] = index_.try_emplace(std::string(key), entries_.size());
    if (inserted) {
      entries_.emplace_back(key, value);
    } else {
      entries_[place->second].second = value;
    }
  }

  void erase(std::string_view key) {
    const auto place = index_.find(std::string(key));
    if (place == index_.end()) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(place->second));
    index_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
  }

  std::string text() const {
    std::string text;
    for (const auto& [key, value] : entries_) {
      text.append(key).append("=").append(value).append(kLineEnd);
    }
    return text;
  }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

Entries carried_entries(std::string_view text) {
  Entries entries;
  for (std::string_view line : file_lines(text)) {
    // Line ends are single bytes that never occur inside a UTF-8 sequence, so
    // each line can be checked alone: a decoder would have stopped here.
    if (!is_valid_utf8(line)) break;
    if (line.empty() || line.front() == '#' || line.find('=') == std::string_view::npos) continue;
    const std::string_view trimmed = trim(line);
    const std::size_t equals = trimmed.find('=');
    entries.put(trimmed.substr(0, equals), trimmed.substr(equals + 1));
  }
  return entries;
}

// Reads the file's entries, lets `change` change them and writes them back;
// the caller holds FILE_LOCK.
void rewrite(const std::function<void(Entries&)>& change) {
  Entries entries;
  if (const std::optional<std::string> bytes = read_file_bytes(ENV_FILE)) {
    entries = carried_entries(*bytes);
  }
  change(entries);
  // A private file: it holds a password.
  replace_private_file(ENV_FILE, entries.text());
}

void check_storable(std::string_view password) {
  if (!can_store_password(password)) {
    throw std::invalid_argument("the password cannot be stored in the credential file");
  }
}

}  // namespace

std::optional<std::string> load_server_password() {
  std::lock_guard lock(FILE_LOCK);
  const std::optional<std::string> bytes = read_file_bytes(ENV_FILE);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return find_password(*bytes);
}

std::string get_current_password() { return load_server_password().value_or(""); }

bool can_store_password(std::string_view password) {
  if (!is_valid_utf8(password)) return false;
  for (std::string_view line_break : kLineBreaks) {
    if (password.find(line_break) != std::string_view::npos) return false;
  }
  // A read trims the end of the line, so trailing white space would be lost.
  return password.empty() || !trim(last_chars(password, 1)).empty();
}

void save_server_password(const std::string& password) {
  check_storable(password);
  std::lock_guard lock(FILE_LOCK);
  rewrite([&](Entries& entries) {
    entries.put(kServerKey, password);
    entries.erase(kPendingKey);
  });
}

std::optional<std::string> load_pending_password() {
  std::lock_guard lock(FILE_LOCK);
  const std::optional<std::string> bytes = read_file_bytes(ENV_FILE);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  for (std::string_view line : file_lines(*bytes)) {
    if (line.starts_with(kPendingPrefix)) return value_of(line);
  }
  return std::nullopt;
}

void save_pending_password(const std::string& password) {
  check_storable(password);
  std::lock_guard lock(FILE_LOCK);
  rewrite([&](Entries& entries) { entries.put(kPendingKey, password); });
}

void drop_pending_password() {
  std::lock_guard lock(FILE_LOCK);
  rewrite([](Entries& entries) { entries.erase(kPendingKey); });
}

std::string save_obstacle() {
  std::lock_guard lock(FILE_LOCK);
  return replace_obstacle(ENV_FILE);
}

int remove_stale_temp_files() {
  std::lock_guard lock(FILE_LOCK);
  return remove_replace_leftovers(ENV_FILE);
}
