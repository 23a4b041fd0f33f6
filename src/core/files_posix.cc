#include "core/files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "core/fd.h"

namespace {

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

}  // namespace

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.is_open()) return std::nullopt;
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

void replace_private_file(const std::filesystem::path& path, std::string_view text) {
  std::string temp = path.string() + ".XXXXXX";
  // mkostemp creates the file with mode 0600.
  Fd file(::mkostemp(temp.data(), O_CLOEXEC));
  if (!file.is_open()) {
    throw std::system_error(errno, std::generic_category(), "creating " + temp);
  }
  if (!write_all(file.get(), text)) fail_write(temp, "writing " + temp);
  if (::fsync(file.get()) != 0) fail_write(temp, "flushing " + temp);
  if (::close(file.release()) != 0) fail_write(temp, "closing " + temp);
  if (::rename(temp.c_str(), path.c_str()) != 0) fail_write(temp, "replacing " + path.string());
  // Flushing the directory only makes the rename survive a crash.
  Fd directory(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.is_open()) ::fsync(directory.get());
}

std::string remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0) return "";
  return std::error_code(errno, std::generic_category()).message();
}

std::string replace_obstacle(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    return path.string() + " is not a regular file";
  }
  std::string temp = path.string() + ".XXXXXX";
  Fd file(::mkostemp(temp.data(), O_CLOEXEC));
  if (!file.is_open()) {
    return std::error_code(errno, std::generic_category()).message() + ": " +
           path.parent_path().string();
  }
  ::unlink(temp.c_str());
  return "";
}

std::filesystem::path make_private_directory(const std::filesystem::path& prefix) {
  std::string pattern = prefix.string() + "XXXXXX";
  // mkdtemp makes the directory 0700 whatever the umask.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "creating " + pattern);
  }
  return pattern;
}

void write_new_private_file(const std::filesystem::path& path, std::string_view text) {
  Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file.is_open() || !write_all(file.get(), text) || ::close(file.release()) != 0) {
    throw std::system_error(errno, std::generic_category(), "writing " + path.string());
  }
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             std::size_t max_bytes) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat info {};
  if (!file.is_open() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > max_bytes) {
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // The file may have grown since fstat.
    if (bytes.size() > max_bytes) return std::nullopt;
  }
  return bytes;
}
