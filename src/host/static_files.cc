#include "host/static_files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <iterator>
#include <system_error>
#include <utility>

#include "host/router.h"

namespace fs = std::filesystem;

namespace {

// Each segment must name an entry of the directory before it: nothing that
// the path library would read as a root, a parent or the directory itself.
bool is_plain_relative(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos)
    return false;
  for (;;) {
    std::size_t slash = name.find('/');
    std::string_view segment = name.substr(0, slash);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    name.remove_prefix(slash + 1);
  }
}

}  // namespace

StaticFile::~StaticFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> StaticFile::read_all() const {
  struct stat status {};
  if (::fstat(fd_, &status) != 0) return std::nullopt;
  std::string content;
  content.resize(static_cast<std::size_t>(status.st_size));
  std::size_t filled = 0;
  for (;;) {
    // The file may grow or shrink while it is read; read until its end.
    if (filled == content.size()) content.resize(content.size() + 4096);
    ssize_t got =
        ::pread(fd_, content.data() + filled, content.size() - filled, static_cast<off_t>(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  content.resize(filled);
  return content;
}

fs::path StaticFile::real_path() const {
  std::error_code error;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd_), error);
}

std::optional<StaticFile> open_static_file(const fs::path& public_dir,
                                           std::string_view encoded_name) {
  std::optional<std::string> name = percent_decode(encoded_name);
  if (!name || !is_plain_relative(*name)) return std::nullopt;

  StaticFile directory(::open(public_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), "");
  if (directory.fd_ < 0) return std::nullopt;
  open_how how{};
  // Non-blocking, so that a FIFO placed there cannot hold the thread in open.
  how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const int fd =
      static_cast<int>(::syscall(SYS_openat2, directory.fd_, name->c_str(), &how, sizeof how));
  StaticFile file(fd, std::move(*name));
  struct stat status {};
  if (file.fd_ < 0 || ::fstat(file.fd_, &status) != 0 || !S_ISREG(status.st_mode))
    return std::nullopt;
  return file;
}

std::string_view content_type_for(const fs::path& file) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".webmanifest", "application/manifest+json"},
  }};
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [known, type] : kTypes)
    if (known == extension) return type;
  return "application/octet-stream";
}
