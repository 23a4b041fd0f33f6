#include "core/confined_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/fd.h"

ConfinedFile::~ConfinedFile() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

std::optional<std::string> ConfinedFile::read_all() const {
  const int fd = static_cast<int>(handle_);
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::nullopt;
  std::string content;
  content.resize(static_cast<std::size_t>(status.st_size));
  std::size_t filled = 0;
  for (;;) {
    if (filled == content.size()) content.resize(content.size() + 4096);
    ssize_t got =
        ::pread(fd, content.data() + filled, content.size() - filled, static_cast<off_t>(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  content.resize(filled);
  return content;
}

std::filesystem::path ConfinedFile::real_path() const {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(handle_), error);
}

std::optional<ConfinedFile> open_confined(const std::filesystem::path& directory,
                                          const std::string& relative) {
  const Fd beneath(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!beneath.is_open()) return std::nullopt;
  open_how how{};
  // Non-blocking, so that a FIFO placed there cannot hold the thread in open.
  how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  Fd opened(
      static_cast<int>(::syscall(SYS_openat2, beneath.get(), relative.c_str(), &how, sizeof how)));
  struct stat status {};
  if (!opened.is_open() || ::fstat(opened.get(), &status) != 0 || !S_ISREG(status.st_mode))
    return std::nullopt;
  return ConfinedFile(opened.release());
}
