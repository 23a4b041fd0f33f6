#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

// The outcome of one child process run by run_process.
struct ProcessResult {
  // True when the child was started and ended by itself within the limit.
  bool finished = false;
  // True when the limit passed and the child's process group was killed.
  bool timed_out = false;
  // The exit status when finished (128 + signal number for a child killed by a
  // signal).
  int exit_code = -1;
  // When not finished: why (the platform's wording, or "Timeout").
  std::string error;
  // Raw bytes the child wrote, when capture was asked for.
  std::string out;
  std::string err;
};

struct ProcessOptions {
  // Written to the child's standard input, which is then closed.
  std::string_view input;
  // From the start of the child until it has ended and its outputs are read.
  std::chrono::milliseconds timeout{15000};
  // Look argv[0] up through PATH when it holds no slash.
  bool search_path = false;
  // Keep what the child writes; otherwise its outputs go to /dev/null.
  bool capture = true;
  // The child's working directory; empty: the caller's.
  std::string working_dir;
};

// Runs argv (never through a shell) as a child in its own process group with
// default signal dispositions and no descriptors but its three standard ones.
// Serves its pipes together until the child ends or the limit passes; on
// time-out kills the whole group and reaps the child. Never throws; every
// failure is reported in the result. An empty argv, or an argument holding a
// NUL byte (which exec cannot pass whole), fails without running anything.
// Thread-safe, and safe whatever the process does with SIGPIPE. Needs a
// process that leaves SIGCHLD at its default and reaps no child it did not
// start (no waitpid(-1)), or exit codes are lost.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options);

// True when `error`, a ProcessResult's, says the program could not be started
// at all: it is missing, may not be run or is no program. Thread-safe.
bool is_start_failure(std::string_view error);
