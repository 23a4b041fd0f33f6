#include "bridge/process.h"

#include <windows.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "bridge/child_start_windows.h"
#include "core/win32.h"

namespace {

ProcessResult failed(DWORD error) {
  ProcessResult result;
  result.error = windows_message(error);
  return result;
}

// The threads that serve the pipes. Each counts itself done at its end; the
// owner waits for all of them, or kills the job to make them end.
class PipeServers {
 public:
  // `job` is killed should a thread still run when the servers are dropped.
  explicit PipeServers(HANDLE job) : job_(job) {}
  ~PipeServers() {
    if (!wait_until(std::chrono::steady_clock::now())) TerminateJobObject(job_, 1);
    for (std::thread& thread : threads_) thread.join();
  }
  PipeServers(const PipeServers&) = delete;
  PipeServers& operator=(const PipeServers&) = delete;

  void add(auto work) {
    std::lock_guard lock(mutex_);
    ++pending_;
    try {
      start(std::move(work));
    } catch (...) {
      --pending_;
      throw;
    }
  }

  // True when every thread has ended before `deadline`.
  bool wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return done_.wait_until(lock, deadline, [this] { return pending_ == 0; });
  }

 private:
  void start(auto work) {
    threads_.emplace_back([this, work = std::move(work)]() mutable {
      work();
      std::lock_guard lock(mutex_);
      --pending_;
      done_.notify_all();
    });
  }

  HANDLE job_;
  std::mutex mutex_;
  std::condition_variable done_;
  int pending_ = 0;
  std::vector<std::thread> threads_;
};

void read_to_end(Handle pipe, std::string& sink) {
  char buffer[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(pipe.get(), buffer, sizeof buffer, &got, nullptr) || got == 0) return;
    sink.append(buffer, got);
  }
}

void write_all(Handle pipe, std::string_view input) {
  while (!input.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(input.size(), 1 << 16));
    // A child that stopped reading breaks the pipe; what it did with its
    // input is its affair.
    if (!WriteFile(pipe.get(), input.data(), chunk, &written, nullptr)) return;
    input.remove_prefix(written);
  }
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  try {
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    StartedChild child;
    if (DWORD error = start_child(argv, options.search_path, options.working_dir, options.capture,
                                  PipeEnds::kBlocking, child))
      return failed(error);

    ProcessResult result;
    bool served = false;
    {
      PipeServers servers(child.job.get());
      // The threads own their ends; a killed job breaks the pipes and ends them.
      if (options.input.empty()) {
        child.input.close();
      } else {
        servers.add([pipe = std::move(child.input), input = options.input]() mutable {
          write_all(std::move(pipe), input);
        });
      }
      if (options.capture) {
        servers.add([pipe = std::move(child.output), &result]() mutable {
          read_to_end(std::move(pipe), result.out);
        });
        servers.add([pipe = std::move(child.errors), &result]() mutable {
          read_to_end(std::move(pipe), result.err);
        });
      }
      served = servers.wait_until(deadline);
      if (served) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        served = WaitForSingleObject(child.process.get(), static_cast<DWORD>(std::max<long long>(
                                                              left.count(), 0))) == WAIT_OBJECT_0;
      }
      if (!served) TerminateJobObject(child.job.get(), 1);
    }
    if (!served) {
      WaitForSingleObject(child.process.get(), INFINITE);
      ProcessResult timed_out;
      timed_out.timed_out = true;
      timed_out.error = "Timeout";
      return timed_out;
    }
    DWORD code = 0;
    GetExitCodeProcess(child.process.get(), &code);
    result.finished = true;
    result.exit_code = static_cast<int>(code);
    return result;
  } catch (const std::exception& e) {
    ProcessResult result;
    result.error = e.what();
    return result;
  }
}

bool is_start_failure(std::string_view error) {
  for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
                     ERROR_BAD_EXE_FORMAT, ERROR_EXE_MACHINE_TYPE_MISMATCH, ERROR_DIRECTORY})
    if (error == windows_message(code)) return true;
  return false;
}
