#include "stand_in_platform.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::vector<std::string> tool_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

bool started_by_path(std::string_view self) { return self.find('/') != std::string_view::npos; }

std::string read_standard_input() {
  std::string input;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return input;
    input.append(buffer, static_cast<std::size_t>(n));
  }
}

void write_out(std::string_view bytes) { write_all(STDOUT_FILENO, bytes); }
void write_err(std::string_view bytes) { write_all(STDERR_FILENO, bytes); }

void hang() {
  for (;;) pause();
}

long start_hanging_grandchild(const std::string&) {
  const pid_t grandchild = fork();
  if (grandchild == 0) hang();
  return grandchild;
}

long own_process_id() { return getpid(); }

bool create_new_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST) return false;
  if (fd < 0)
    throw std::filesystem::filesystem_error("cannot record the run", path,
                                            std::error_code(errno, std::generic_category()));
  write_all(fd, bytes);
  close(fd);
  return true;
}
