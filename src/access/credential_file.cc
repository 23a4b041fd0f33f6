#include "access/credential_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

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
// The platform's text line end ("\r\n" on Windows).
constexpr std::string_view kLineEnd = "\n";

// The UTF-8 forms of what some reader of the file could take for a line break.
constexpr std::string_view kLineBreaks[] = {
    "\n", "\r", "\v", "\f", "\x1c", "\x1d", "\x1e", "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The file's bytes; nothing when it is missing or cannot be read whole.
std::optional<std::string> read_bytes(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n == 0) return bytes;
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      return std::nullopt;
    }
  }
}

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

[[noreturn]] void fail_write(const std::string& temp, const std::string& what) {
  const std::error_code error(errno, std::generic_category());
  ::unlink(temp.c_str());
  throw std::system_error(error, what);
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes a new file beside `path` and renames it over `path`, so that a reader
// or a crash sees the old file or the new one, never a part.
void replace_file(const std::filesystem::path& path, std::string_view text) {
  std::string temp = path.string() + ".XXXXXX";
  // mkostemp creates the file with mode 0600: it holds a password.
  FileDescriptor file(::mkostemp(temp.data(), O_CLOEXEC));
  if (file.get() < 0) {
    throw std::system_error(errno, std::generic_category(), "creating " + temp);
  }
  if (!write_all(file.get(), text)) fail_write(temp, "writing " + temp);
  if (::fsync(file.get()) != 0) fail_write(temp, "flushing " + temp);
  if (::close(file.release()) != 0) fail_write(temp, "closing " + temp);
  if (::rename(temp.c_str(), path.c_str()) != 0) fail_write(temp, "replacing " + path.string());
  // The new file is in place once renamed; flushing the directory only makes
  // the rename survive a crash, so its failure is not the save's failure.
  FileDescriptor directory(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) ::fsync(directory.get());
}

}  // namespace

std::optional<std::string> load_server_password() {
  std::lock_guard lock(FILE_LOCK);
  const std::optional<std::string> bytes = read_bytes(ENV_FILE);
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
  if (!can_store_password(password)) {
    throw std::invalid_argument("the password cannot be stored in the credential file");
  }
  std::lock_guard lock(FILE_LOCK);
  Entries entries;
  if (const std::optional<std::string> bytes = read_bytes(ENV_FILE)) {
    entries = carried_entries(*bytes);
  }
  entries.put(kServerKey, password);
  replace_file(ENV_FILE, entries.text());
}

std::string save_obstacle() {
  std::lock_guard lock(FILE_LOCK);
  std::error_code error;
  const auto status = std::filesystem::status(ENV_FILE, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    return ENV_FILE.string() + " is not a regular file";
  }
  std::string temp = ENV_FILE.string() + ".XXXXXX";
  FileDescriptor file(::mkostemp(temp.data(), O_CLOEXEC));
  if (file.get() < 0) {
    return std::error_code(errno, std::generic_category()).message() + ": " +
           ENV_FILE.parent_path().string();
  }
  ::unlink(temp.c_str());
  return "";
}

int remove_stale_temp_files() {
  std::lock_guard lock(FILE_LOCK);
  const std::string prefix = ENV_FILE.filename().string() + ".";
  int removed = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator entries(ENV_FILE.parent_path(), error), end;
       !error && entries != end; entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
    const std::string_view suffix = std::string_view(name).substr(prefix.size());
    const bool temp_like = std::all_of(suffix.begin(), suffix.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    std::error_code ignored;
    if (!temp_like || !std::filesystem::is_regular_file(entries->symlink_status(ignored))) continue;
    if (::unlink(entries->path().c_str()) == 0) ++removed;
  }
  return removed;
}
