#pragma once

// POSIX only: how the runner's children start, for one-off runs
// (bridge/process) and held sessions (bridge/held_process) alike.

#include <sys/types.h>

#include <string>
#include <vector>

// The descriptors that become the child's standard input, output and error;
// an output of -1 goes to the null device.
struct ChildFiles {
  int input = -1;
  int output = -1;
  int errors = -1;
};

// Starts argv (never through a shell; argv[0] searched through PATH when
// `search_path` is set and it holds no slash) as the leader of its own process
// group, so that a time-out can kill what it started too, with default signal
// dispositions and an empty signal mask (the server ignores SIGPIPE, which a
// child would inherit), `files` as its standard descriptors and no other
// descriptor open, in `working_dir` when it is not empty (a relative one from
// the caller's working directory). Gives 0 with `pid` set, or an errno value:
// EINVAL for an empty argv or an argument holding a NUL byte, which exec
// cannot pass whole. Thread-safe.
int start_child(const std::vector<std::string>& argv, bool search_path,
                const std::string& working_dir, const ChildFiles& files, pid_t& pid);
