#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

// Child processes for the benchmarks.

// Runs argv[0] (a path) with `input` on its standard input and both outputs
// read to their end, the way a bare run of the command tool is made from a
// shell: the baseline the panel's runs are compared with. Gives the exit
// status, or -1 when the program could not be started.
int run_with_input(const std::vector<std::string>& argv, std::string_view input,
                   std::string* output = nullptr);

// A program started in the background with its outputs going to `log`
// (/dev/null when empty); killed and reaped when this object dies.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& log = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The child's process id; -1 when it could not be started.
  pid_t pid() const { return pid_; }

  // Kills the child with `signal` and reaps it. Idempotent.
  void stop(int signal);

 private:
  pid_t pid_ = -1;
};

// The resident set of process `pid` in KiB (VmRSS), or -1.
long resident_kib(pid_t pid);
// Its peak since it started (VmHWM), or -1.
long peak_resident_kib(pid_t pid);
