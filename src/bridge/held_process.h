#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A child process that stays running between exchanges: its standard input
// and both outputs stay connected to us until it is finished or killed. Used
// for the command tool's held sessions, where run_process (one input, one
// read to the end) does not fit. Not thread-safe: one owner at a time.
class HeldProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts argv (never through a shell; argv[0] searched as the system does
  // when it is a bare name and `search_path` is set) with nothing inherited but
  // its three standard handles, in `working_dir` when it is not empty. POSIX:
  // as the leader of its own process group, with default signal dispositions
  // and an empty signal mask. Windows: in a job object of its own, without a
  // window, its command line quoted for the tool's own tokenizer. Gives
  // nullptr and sets `error` (the platform's wording) when it cannot.
  static std::unique_ptr<HeldProcess> start(const std::vector<std::string>& argv, bool search_path,
                                            const std::string& working_dir, std::string& error);

  // Kills the child and all it started, unless finish() already reaped it,
  // and reaps it.
  ~HeldProcess();
  HeldProcess(const HeldProcess&) = delete;
  HeldProcess& operator=(const HeldProcess&) = delete;

  // Writes all of `bytes` to the child's standard input by `deadline`. False
  // when the child stopped reading, the time ran out or the write failed.
  // Never raises SIGPIPE.
  bool write(std::string_view bytes, Clock::time_point deadline);

  enum class Read { kData, kEnd, kTimeout, kError };
  // Waits until the child writes something (appended to `out` or `err`) and
  // gives kData; kEnd once both outputs are closed; kTimeout at `deadline`.
  Read read_some(std::string& out, std::string& err, Clock::time_point deadline);

  // True when there is output to read, an output has closed or the child has
  // ended, right now.
  bool output_pending() const;

  // Closes the child's standard input, so that it sees the end of its input.
  void close_input();

  // Waits by `deadline` for the child to end by itself and reaps it; at the
  // deadline kills it first. Gives the exit status (POSIX: 128 + signal number
  // for a child ended by a signal), or -1 when it had to be killed.
  // Later calls give the same value.
  int finish(Clock::time_point deadline);

  // Kills the child and all it started now, and reaps the child.
  void kill();

  pid_t pid() const;

 private:
  // What each platform holds of the child.
  struct Child;

  HeldProcess();
  int reap();

  std::unique_ptr<Child> child_;
};
