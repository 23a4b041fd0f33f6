#include "core/confined_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "core/fd.h"

ConfinedFile::~ConfinedFile() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

namespace {

// The whole content of `fd`, whose size was `status.st_size` a moment ago.
std::optional<std::string> read_descriptor(int fd, const struct stat& status) {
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

}  // namespace

std::optional<std::string> ConfinedFile::read_all() const {
  const int fd = static_cast<int>(handle_);
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::nullopt;
  return read_descriptor(fd, status);
}

std::filesystem::path ConfinedFile::real_path() const {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(handle_), error);
}

namespace {

// Opens `relative` beneath the directory `beneath` as open_confined does; -1
// when it fails or names no regular file, which `status` then describes.
int open_beneath(int beneath, const std::string& relative, struct stat& status) {
  open_how how{};
  // Non-blocking, so that a FIFO placed there cannot hold the thread in open.
  how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  Fd opened(static_cast<int>(::syscall(SYS_openat2, beneath, relative.c_str(), &how, sizeof how)));
  if (!opened.is_open() || ::fstat(opened.get(), &status) != 0 || !S_ISREG(status.st_mode))
    return -1;
  return opened.release();
}

}  // namespace

std::optional<ConfinedFile> open_confined(const std::filesystem::path& directory,
                                          const std::string& relative) {
  const Fd beneath(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!beneath.is_open()) return std::nullopt;
  struct stat status {};
  const int opened = open_beneath(beneath.get(), relative, status);
  if (opened < 0) return std::nullopt;
  return ConfinedFile(opened);
}

namespace {

// Files larger than this are read anew every time.
constexpr off_t kMaxCachedFileBytes = 1 << 20;
// What the kept contents may hold together; past it the cache starts afresh.
constexpr std::size_t kMaxCachedBytes = 8 << 20;
// A file changed less than this long ago is not kept: its timestamps may not
// yet tell a change made right after it was read.
constexpr time_t kSettledSeconds = 2;

// What tells one version of a file from another. A write changes the change
// time, a replacement the inode; a new file that reuses an old inode number
// gets a change time after the old one was read.
struct Version {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  explicit Version(const struct stat& status)
      : device(status.st_dev),
        inode(status.st_ino),
        size(status.st_size),
        modified(status.st_mtim),
        changed(status.st_ctim) {}

  bool operator==(const Version& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

struct CachedFile {
  Version version;
  // True when the name is a plain entry of the directory (no "/", not a
  // link), so that looking the entry up without following links finds the
  // file itself.
  bool direct = false;
  // The directory's path and the name, joined; set when direct.
  std::string full_path;
  std::shared_ptr<const std::string> content;
};

// The directory the cache holds files of, opened once and kept while its path
// still names it.
struct CachedDirectory {
  std::string path;
  Fd fd;
  dev_t device = 0;
  ino_t inode = 0;
};

class ContentCache {
 public:
  std::shared_ptr<const std::string> read(const std::filesystem::path& directory,
                                          const std::string& relative) {
    struct stat status {};
    if (std::shared_ptr<const std::string> same = read_direct(directory, relative)) return same;
    // The path may name another directory than last time (public/ swapped for
    // a new one): then nothing kept from the old one counts.
    if (::stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return nullptr;
    std::shared_ptr<const CachedDirectory> beneath;
    std::shared_ptr<const CachedFile> kept;
    {
      std::lock_guard lock(mutex_);
      if (!directory_ || directory_->path != directory.native() ||
          directory_->device != status.st_dev || directory_->inode != status.st_ino) {
        auto opened = std::make_shared<CachedDirectory>();
        opened->path = directory.native();
        opened->fd = Fd(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat own {};
        if (!opened->fd.is_open() || ::fstat(opened->fd.get(), &own) != 0) return nullptr;
        opened->device = own.st_dev;
        opened->inode = own.st_ino;
        directory_ = std::move(opened);
        files_.clear();
        bytes_ = 0;
      }
      beneath = directory_;
      if (auto found = files_.find(relative); found != files_.end()) kept = found->second;
    }

    const Fd opened(open_beneath(beneath->fd.get(), relative, status));
    if (!opened.is_open()) return nullptr;
    const Version before(status);
    if (kept && before == kept->version) return kept->content;

    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::optional<std::string> content = read_descriptor(opened.get(), status);
    if (!content) return nullptr;
    auto shared = std::make_shared<const std::string>(std::move(*content));
    if (before.size > kMaxCachedFileBytes || before.changed.tv_sec > now.tv_sec - kSettledSeconds ||
        ::fstat(opened.get(), &status) != 0 || !(Version(status) == before))
      return shared;

    auto entry = std::make_shared<CachedFile>(CachedFile{before, false, {}, shared});
    struct stat entry_status {};
    entry->direct =
        relative.find('/') == std::string::npos &&
        ::fstatat(beneath->fd.get(), relative.c_str(), &entry_status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(entry_status.st_mode) && Version(entry_status) == before;
    if (entry->direct) entry->full_path = (directory / relative).native();
    std::lock_guard lock(mutex_);
    if (directory_ != beneath) return shared;
    if (auto found = files_.find(relative); found != files_.end()) {
      bytes_ -= found->second->content->size();
      files_.erase(found);
    }
    if (bytes_ + shared->size() > kMaxCachedBytes) {
      files_.clear();
      bytes_ = 0;
    }
    bytes_ += shared->size();
    files_.emplace(relative, std::move(entry));
    return shared;
  }

 private:
  // The kept content of a plain entry that the directory's path, followed
  // as open_confined follows it, still holds unchanged: one lookup that does
  // not follow the entry itself, so it cannot lead out. Then it is the file
  // open_confined would open now, whatever became of the directory meanwhile.
  std::shared_ptr<const std::string> read_direct(const std::filesystem::path& directory,
                                                 const std::string& relative) {
    std::shared_ptr<const CachedFile> kept;
    {
      std::lock_guard lock(mutex_);
      if (!directory_ || directory_->path != directory.native()) return nullptr;
      auto found = files_.find(relative);
      if (found == files_.end() || !found->second->direct) return nullptr;
      kept = found->second;
    }
    struct stat status {};
    if (::fstatat(AT_FDCWD, kept->full_path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && Version(status) == kept->version)
      return kept->content;
    return nullptr;
  }

  std::mutex mutex_;
  std::shared_ptr<const CachedDirectory> directory_;
  std::unordered_map<std::string, std::shared_ptr<const CachedFile>> files_;
  std::size_t bytes_ = 0;
};

}  // namespace

std::shared_ptr<const std::string> read_confined_cached(const std::filesystem::path& directory,
                                                        const std::string& relative) {
  static ContentCache cache;
  return cache.read(directory, relative);
}
