#include "manage/panel_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace {

[[noreturn]] void fail(const std::string& temp, const std::string& what) {
  int error = errno;
  if (!temp.empty()) ::unlink(temp.c_str());
  throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

BodyJson load_panel_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return BodyJson::object();
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  BodyJson value = BodyJson::parse(text, nullptr, false);
  return value.is_object() ? value : BodyJson::object();
}

void save_panel_file(const std::filesystem::path& path, const BodyJson& value) {
  std::string text = value.dump(1, ' ', false, BodyJson::error_handler_t::replace) + "\n";
  std::string temp = path.string() + ".XXXXXX";
  // mkostemp creates the file with mode 0600, as the credential file has.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) fail("", "creating " + temp);
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      fail(temp, "writing " + temp);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    ::close(fd);
    fail(temp, "flushing " + temp);
  }
  ::close(fd);
  if (::rename(temp.c_str(), path.c_str()) != 0) fail(temp, "replacing " + path.string());
}
