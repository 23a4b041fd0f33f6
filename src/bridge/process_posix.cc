#include "bridge/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// The header of glibc 2.36 lacks the C linkage block for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <system_error>
#include <utility>

#include "bridge/child_start_posix.h"
#include "core/fd.h"

namespace {

struct Pipe {
  Fd read;
  Fd write;
};

// Both ends close on exec, so a child that another thread starts at the same
// moment cannot hold our pipe open and keep us from seeing its end.
int open_pipe(Pipe& pipe) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return errno;
  pipe.read = Fd(ends[0]);
  pipe.write = Fd(ends[1]);
  return 0;
}

int set_nonblocking(const Fd& fd) {
  const int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) < 0) return errno;
  return 0;
}

// A started child, leader of its own process group. Until it is reaped, its
// owner may kill the group; one that is dropped unreaped (any early return)
// has its group killed and is reaped, so no run leaves a process behind.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (pid_ > 0) {
      kill_group();
      reap();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Safe while the child is unreaped: its pid still names the group.
  void kill_group() const { ::kill(-pid_, SIGKILL); }

  // Waits for the child to end; gives its wait status.
  int reap() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
};

// Writing into a pipe whose reader has gone raises SIGPIPE at the writing
// thread, which would end the process unless SIGPIPE is ignored. Keeping it
// blocked while the pipes are served, and taking back the one our write
// raised, makes run_process safe whatever the process does with SIGPIPE.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigemptyset(&sigpipe_);
    sigaddset(&sigpipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigpipe_, &previous_mask_);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeBlocked() {
    if (raised_ && !was_pending_) {
      const timespec no_wait{};
      while (sigtimedwait(&sigpipe_, nullptr, &no_wait) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
  }
  SigpipeBlocked(const SigpipeBlocked&) = delete;
  SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

  // Called after a write failed with EPIPE.
  void note_raised() { raised_ = true; }

 private:
  sigset_t sigpipe_;
  sigset_t previous_mask_;
  bool was_pending_ = false;
  bool raised_ = false;
};

ProcessResult failed(int error) {
  ProcessResult result;
  // Unlike strerror, safe on any number of threads.
  result.error = std::system_category().message(error);
  return result;
}

// Reads what is there; closes `fd` at end of file. Gives 0 or an errno value.
int read_some(Fd& fd, std::string& sink) {
  char buffer[64 * 1024];
  const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
  if (n > 0) {
    sink.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0) {
    fd.reset();
  } else if (errno != EAGAIN && errno != EINTR) {
    return errno;
  }
  return 0;
}

timespec until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
      deadline - std::chrono::steady_clock::now());
  const auto nanoseconds = std::max<std::chrono::nanoseconds::rep>(left.count(), 0);
  return timespec{static_cast<time_t>(nanoseconds / 1'000'000'000),
                  static_cast<long>(nanoseconds % 1'000'000'000)};
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  Pipe in, out, err;
  if (int error = open_pipe(in)) return failed(error);
  if (options.capture) {
    if (int error = open_pipe(out)) return failed(error);
    if (int error = open_pipe(err)) return failed(error);
  }

  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  pid_t pid = 0;
  const ChildFiles files{in.read.get(), out.write.get(), err.write.get()};
  if (int error = start_child(argv, options.search_path, options.working_dir, files, pid))
    return failed(error);
  Child child(pid);

  in.read.reset();
  out.write.reset();
  err.write.reset();
  // Readable once the child has ended; it stays unreaped until the end, so
  // its pid keeps naming the process group that a time-out kills.
  Fd ended(pidfd_open(pid, 0));
  if (!ended.is_open()) return failed(errno);
  for (const Fd* fd : {&in.write, &out.read, &err.read}) {
    if (fd->is_open()) {
      if (int error = set_nonblocking(*fd)) return failed(error);
    }
  }

  ProcessResult result;
  SigpipeBlocked sigpipe_blocked;
  std::size_t written = 0;
  if (options.input.empty()) in.write.reset();
  while (in.write.is_open() || out.read.is_open() || err.read.is_open() || ended.is_open()) {
    pollfd fds[] = {{in.write.get(), POLLOUT, 0},
                    {out.read.get(), POLLIN, 0},
                    {err.read.get(), POLLIN, 0},
                    {ended.get(), POLLIN, 0}};
    const timespec timeout = until(deadline);
    if (timeout.tv_sec == 0 && timeout.tv_nsec == 0) {
      child.kill_group();
      child.reap();
      result = ProcessResult{};
      result.timed_out = true;
      result.error = "Timeout";
      return result;
    }
    if (ppoll(fds, std::size(fds), &timeout, nullptr) < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }

    if (fds[0].revents) {
      const std::string_view rest = options.input.substr(written);
      const ssize_t n = ::write(in.write.get(), rest.data(), rest.size());
      if (n >= 0) {
        written += static_cast<std::size_t>(n);
        if (written == options.input.size()) in.write.reset();
      } else if (errno == EPIPE) {
        // The child stopped reading; what it did with its input is its affair.
        sigpipe_blocked.note_raised();
        in.write.reset();
      } else if (errno != EAGAIN && errno != EINTR) {
        return failed(errno);
      }
    }
    if (fds[1].revents) {
      if (int error = read_some(out.read, result.out)) return failed(error);
    }
    if (fds[2].revents) {
      if (int error = read_some(err.read, result.err)) return failed(error);
    }
    if (fds[3].revents) ended.reset();
  }

  const int status = child.reap();
  result.finished = true;
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exit_code = 128 + WTERMSIG(status);
  }
  return result;
}

bool is_start_failure(std::string_view error) {
  for (int code : {ENOENT, EACCES, ENOEXEC, ENOTDIR, ELOOP})
    if (error == std::system_category().message(code)) return true;
  return false;
}
