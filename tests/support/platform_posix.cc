#include "support/platform.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

const std::string_view kInstalledToolName = "vpncmd";
const std::string_view kUnstartableToolError = "Permission denied";
const bool kOpenFilesBlockReplacement = false;
const int kKilledExitStatus = 128 + SIGKILL;

void install_program(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::create_symlink(from, to);
}

void remove_program(const std::filesystem::path& path) { std::filesystem::remove(path); }

std::filesystem::path make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

bool writes_whatever_the_mode_says() { return geteuid() == 0; }

void set_environment(const char* name, const char* value) { setenv(name, value, 1); }
void unset_environment(const char* name) { unsetenv(name); }

bool is_private_file(const std::filesystem::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && (info.st_mode & 07777) == 0600;
}

namespace {

bool has_ended_now(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_field, name, state;
  return !(stat >> pid_field >> name >> state) || state == "Z" || state == "X";
}

}  // namespace

bool process_has_ended(long pid) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (has_ended_now(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void end_process(long pid) {
  if (has_ended_now(pid)) return;
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  process_has_ended(pid);
}
