#include "bridge/held_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// The header of glibc 2.36 lacks the C linkage block for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <system_error>

#include "bridge/child_start_posix.h"

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int poll_timeout(HeldProcess::Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - HeldProcess::Clock::now());
  // Rounded up, so that a wait never ends just before the deadline.
  return static_cast<int>(std::clamp<long long>(left.count() + 1, 0, 60'000));
}

std::string message(int error) { return std::system_category().message(error); }

int status_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

struct HeldProcess::Child {
  pid_t pid = -1;
  bool reaped = false;
  int status = -1;
  int input = -1;   // our end of a socket pair: send() can refuse SIGPIPE
  int output = -1;  // read ends of the standard output and error pipes
  int errors = -1;
  int ended = -1;  // pidfd, readable once the child has ended
};

HeldProcess::HeldProcess() : child_(std::make_unique<Child>()) {}

std::unique_ptr<HeldProcess> HeldProcess::start(const std::vector<std::string>& argv,
                                                bool search_path, const std::string& working_dir,
                                                std::string& error) {
  // Every descriptor closes on exec, so that a child another thread starts at
  // the same moment cannot hold these open.
  int input[2] = {-1, -1}, output[2] = {-1, -1}, errors[2] = {-1, -1};
  auto close_all = [&] {
    for (int* pair : {input, output, errors}) {
      close_fd(pair[0]);
      close_fd(pair[1]);
    }
  };
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0 ||
      pipe2(output, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0) {
    error = message(errno);
    close_all();
    return nullptr;
  }
  // The child's input side reads only; ours writes only.
  ::shutdown(input[0], SHUT_WR);

  pid_t pid = -1;
  if (int failure =
          start_child(argv, search_path, working_dir, {input[0], output[1], errors[1]}, pid)) {
    error = message(failure);
    close_all();
    return nullptr;
  }

  std::unique_ptr<HeldProcess> process(new HeldProcess());
  process->child_->pid = pid;
  close_fd(input[0]);
  close_fd(output[1]);
  close_fd(errors[1]);
  process->child_->input = input[1];
  process->child_->output = output[0];
  process->child_->errors = errors[0];
  process->child_->ended = pidfd_open(pid, 0);
  for (int fd : {process->child_->input, process->child_->output, process->child_->errors}) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  }
  if (process->child_->ended < 0) {
    error = message(errno);
    return nullptr;  // the destructor kills and reaps it
  }
  return process;
}

HeldProcess::~HeldProcess() {
  if (child_->pid > 0 && !child_->reaped) kill();
  close_fd(child_->input);
  close_fd(child_->output);
  close_fd(child_->errors);
  close_fd(child_->ended);
}

bool HeldProcess::write(std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    if (child_->input < 0) return false;
    const ssize_t n = ::send(child_->input, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return false;
    pollfd ready{child_->input, POLLOUT, 0};
    const int timeout = poll_timeout(deadline);
    if (timeout == 0) return false;
    if (::poll(&ready, 1, timeout) < 0 && errno != EINTR) return false;
  }
  return true;
}

HeldProcess::Read HeldProcess::read_some(std::string& out, std::string& err,
                                         Clock::time_point deadline) {
  for (;;) {
    if (child_->output < 0 && child_->errors < 0) return Read::kEnd;
    pollfd fds[] = {{child_->output, POLLIN, 0}, {child_->errors, POLLIN, 0}};
    const int timeout = poll_timeout(deadline);
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Read::kError;
    }
    if (ready == 0) {
      if (Clock::now() >= deadline) return Read::kTimeout;
      continue;
    }
    bool data = false;
    int* const fd_of[] = {&child_->output, &child_->errors};
    std::string* const sink_of[] = {&out, &err};
    for (int i = 0; i < 2; ++i) {
      if (!fds[i].revents) continue;
      char buffer[64 * 1024];
      const ssize_t n = ::read(*fd_of[i], buffer, sizeof buffer);
      if (n > 0) {
        sink_of[i]->append(buffer, static_cast<std::size_t>(n));
        data = true;
      } else if (n == 0) {
        close_fd(*fd_of[i]);
      } else if (errno != EAGAIN && errno != EINTR) {
        return Read::kError;
      }
    }
    if (data) return Read::kData;
  }
}

bool HeldProcess::output_pending() const {
  // Its end too: a killed child's pipes may close a moment after it ended.
  pollfd fds[] = {
      {child_->output, POLLIN, 0}, {child_->errors, POLLIN, 0}, {child_->ended, POLLIN, 0}};
  if (child_->output < 0 || child_->errors < 0 || child_->ended < 0) return true;
  return ::poll(fds, 3, 0) > 0;
}

void HeldProcess::close_input() { close_fd(child_->input); }

int HeldProcess::reap() {
  if (!child_->reaped) {
    int status = 0;
    while (waitpid(child_->pid, &status, 0) < 0 && errno == EINTR) {
    }
    child_->reaped = true;
    child_->status = status_code(status);
  }
  return child_->status;
}

int HeldProcess::finish(Clock::time_point deadline) {
  if (child_->reaped) return child_->status;
  // Its outputs are drained meanwhile, so that a child writing at its end
  // never blocks on a full pipe.
  std::string ignored_out, ignored_err;
  for (;;) {
    pollfd fds[] = {
        {child_->ended, POLLIN, 0}, {child_->output, POLLIN, 0}, {child_->errors, POLLIN, 0}};
    const int timeout = poll_timeout(deadline);
    if (timeout == 0) {
      kill();
      child_->status = -1;
      return -1;
    }
    if (::poll(fds, 3, timeout) < 0 && errno != EINTR) {
      kill();
      child_->status = -1;
      return -1;
    }
    if (fds[0].revents) return reap();
    if ((fds[1].revents || fds[2].revents) &&
        read_some(ignored_out, ignored_err, Clock::now()) == Read::kError) {
      close_fd(child_->output);
      close_fd(child_->errors);
    }
    ignored_out.clear();
    ignored_err.clear();
  }
}

void HeldProcess::kill() {
  if (child_->pid <= 0 || child_->reaped) return;
  // The pid names the group until the child is reaped.
  ::kill(-child_->pid, SIGKILL);
  reap();
}

pid_t HeldProcess::pid() const { return child_->pid; }
