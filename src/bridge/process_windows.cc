#include "bridge/process.h"

#include <windows.h>

#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/win32.h"

namespace {

ProcessResult failed(DWORD error) {
  ProcessResult result;
  result.error = windows_message(error);
  return result;
}

ProcessResult invalid_argument() {
  ProcessResult result;
  result.error = std::generic_category().message(EINVAL);
  return result;
}

// The command line as the SoftEther tool's own tokenizer splits it: a double
// quote toggles quoting, two of them stand for one, backslashes are literal.
// A program that splits by the C runtime's rules reads the same arguments as
// long as no argument holds a double quote or ends in a backslash before a
// closing quote, which the runner's argument guard keeps from the tool's
// password.
std::wstring quote_argument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  for (wchar_t c : argument) {
    quoted += c;
    if (c == L'"') quoted += c;
  }
  quoted += L'"';
  return quoted;
}

bool is_bare_name(std::string_view program) {
  return program.find_first_of("/\\:") == std::string_view::npos;
}

// An anonymous pipe whose child end (`child`) alone is inheritable.
struct Pipe {
  Handle ours;
  Handle child;
};

DWORD open_pipe(Pipe& pipe, bool child_reads) {
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, nullptr, 0)) return GetLastError();
  pipe.ours = Handle(child_reads ? write : read);
  pipe.child = Handle(child_reads ? read : write);
  if (!SetHandleInformation(pipe.child.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
    return GetLastError();
  return 0;
}

class AttributeList {
 public:
  AttributeList() = default;
  ~AttributeList() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;

  // Only `handles` (distinct) are inherited, whatever else is inheritable.
  DWORD inherit_only(HANDLE* handles, std::size_t count) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    memory_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memory_.data());
    if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return GetLastError();
    }
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                   count * sizeof(HANDLE), nullptr, nullptr))
      return GetLastError();
    return 0;
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::string memory_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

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
  if (argv.empty()) return invalid_argument();
  for (const std::string& arg : argv) {
    if (arg.find('\0') != std::string::npos) return invalid_argument();
  }
  try {
    std::wstring command_line;
    for (const std::string& arg : argv) {
      if (!command_line.empty()) command_line += L' ';
      command_line += quote_argument(widen(arg));
    }
    // A bare name is searched as the system does (the program's directory,
    // the system directories, PATH; ".exe" added); a path is taken as it is.
    const bool search = options.search_path && is_bare_name(argv[0]);
    const std::wstring application = widen(argv[0]);
    const std::wstring working_dir = widen(options.working_dir);

    Pipe in, out, err;
    Handle null_device;
    if (DWORD error = open_pipe(in, true)) return failed(error);
    if (options.capture) {
      if (DWORD error = open_pipe(out, false)) return failed(error);
      if (DWORD error = open_pipe(err, false)) return failed(error);
    } else {
      SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
      null_device = Handle(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inheritable, OPEN_EXISTING, 0, nullptr));
      if (!null_device.is_open()) return failed(GetLastError());
    }
    HANDLE child_out = options.capture ? out.child.get() : null_device.get();
    HANDLE child_err = options.capture ? err.child.get() : null_device.get();
    HANDLE inherited[3] = {in.child.get(), child_out, child_err};
    AttributeList attributes;
    if (DWORD error = attributes.inherit_only(inherited, options.capture ? 3 : 2))
      return failed(error);

    // The job holds the child and all it starts: closing or ending it kills
    // the whole tree.
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job.is_open()) return failed(GetLastError());
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits))
      return failed(GetLastError());

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in.child.get();
    startup.StartupInfo.hStdOutput = child_out;
    startup.StartupInfo.hStdError = child_err;
    startup.lpAttributeList = attributes.get();

    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    PROCESS_INFORMATION started{};
    // Suspended until it is in the job, so nothing it starts escapes.
    if (!CreateProcessW(search ? nullptr : application.c_str(), command_line.data(), nullptr,
                        nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT |
                            CREATE_UNICODE_ENVIRONMENT,
                        nullptr, working_dir.empty() ? nullptr : working_dir.c_str(),
                        &startup.StartupInfo, &started))
      return failed(GetLastError());
    Handle process(started.hProcess);
    Handle thread(started.hThread);
    if (!AssignProcessToJobObject(job.get(), process.get())) {
      const DWORD error = GetLastError();
      TerminateProcess(process.get(), 1);
      return failed(error);
    }
    ResumeThread(thread.get());
    in.child.close();
    out.child.close();
    err.child.close();
    null_device.close();

    ProcessResult result;
    bool served = false;
    {
      PipeServers servers(job.get());
      // The threads own their ends; a killed job breaks the pipes and ends them.
      if (options.input.empty()) {
        in.ours.close();
      } else {
        servers.add([pipe = std::move(in.ours), input = options.input]() mutable {
          write_all(std::move(pipe), input);
        });
      }
      if (options.capture) {
        servers.add([pipe = std::move(out.ours), &result]() mutable {
          read_to_end(std::move(pipe), result.out);
        });
        servers.add([pipe = std::move(err.ours), &result]() mutable {
          read_to_end(std::move(pipe), result.err);
        });
      }
      served = servers.wait_until(deadline);
      if (served) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        served = WaitForSingleObject(process.get(), static_cast<DWORD>(std::max<long long>(
                                                        left.count(), 0))) == WAIT_OBJECT_0;
      }
      if (!served) TerminateJobObject(job.get(), 1);
    }
    if (!served) {
      WaitForSingleObject(process.get(), INFINITE);
      ProcessResult timed_out;
      timed_out.timed_out = true;
      timed_out.error = "Timeout";
      return timed_out;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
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
