#include "bridge/child_start_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace {

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

int place_file(FileActions& actions, int fd, int target) {
  if (fd >= 0) return posix_spawn_file_actions_adddup2(actions.get(), fd, target);
  return posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", O_WRONLY, 0);
}

// Gives 0 or an errno value.
int describe_files(FileActions& actions, const ChildFiles& files, const std::string& working_dir) {
  int error = posix_spawn_file_actions_adddup2(actions.get(), files.input, STDIN_FILENO);
  if (!error) error = place_file(actions, files.output, STDOUT_FILENO);
  if (!error) error = place_file(actions, files.errors, STDERR_FILENO);
  // Descriptors that other code opened without close-on-exec stay ours too.
  if (!error) error = posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
  if (!error && !working_dir.empty())
    error = posix_spawn_file_actions_addchdir_np(actions.get(), working_dir.c_str());
  return error;
}

// Gives 0 or an errno value.
int describe_start(SpawnAttributes& attributes) {
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  int error = posix_spawnattr_setflags(
      attributes.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (!error) error = posix_spawnattr_setpgroup(attributes.get(), 0);
  if (!error) error = posix_spawnattr_setsigdefault(attributes.get(), &all);
  if (!error) error = posix_spawnattr_setsigmask(attributes.get(), &none);
  return error;
}

}  // namespace

int start_child(const std::vector<std::string>& argv, bool search_path,
                const std::string& working_dir, const ChildFiles& files, pid_t& pid) {
  if (argv.empty()) return EINVAL;
  for (const std::string& arg : argv)
    if (arg.find('\0') != std::string::npos) return EINVAL;
  FileActions actions;
  SpawnAttributes attributes;
  if (int error = describe_files(actions, files, working_dir)) return error;
  if (int error = describe_start(attributes)) return error;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return search_path
             ? posix_spawnp(&pid, args[0], actions.get(), attributes.get(), args.data(), environ)
             : posix_spawn(&pid, args[0], actions.get(), attributes.get(), args.data(), environ);
}
