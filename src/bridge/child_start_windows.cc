#include "bridge/child_start_windows.h"

#include <array>
#include <atomic>

#include "core/random.h"

namespace {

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

// A pipe whose child end alone is inheritable. Overlapped ends are the server
// ends of a named pipe with one instance, under a name nobody can guess, that
// the child's end connects to at once: a stranger cannot take its place, and
// remote clients are refused.
DWORD open_pipe(Handle& ours, Handle& child, bool child_reads, PipeEnds ends) {
  if (ends == PipeEnds::kBlocking) {
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, nullptr, 0)) return GetLastError();
    ours = Handle(child_reads ? write : read);
    child = Handle(child_reads ? read : write);
  } else {
    static std::atomic<unsigned> made{0};
    std::array<unsigned char, 16> secret;
    fill_random_bytes(secret);
    std::wstring name = L"\\\\.\\pipe\\tarnwick-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(made++) + L"-";
    constexpr wchar_t kHex[] = L"0123456789abcdef";
    for (unsigned char byte : secret) {
      name += kHex[byte >> 4];
      name += kHex[byte & 15];
    }
    constexpr DWORD kBuffer = 64 * 1024;
    ours = Handle(CreateNamedPipeW(
        name.c_str(),
        (child_reads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) | FILE_FLAG_OVERLAPPED |
            FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kBuffer,
        kBuffer, 0, nullptr));
    if (!ours.is_open()) return GetLastError();
    child = Handle(CreateFileW(name.c_str(), child_reads ? GENERIC_READ : GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr));
    if (!child.is_open()) return GetLastError();
  }
  if (!SetHandleInformation(child.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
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

}  // namespace

DWORD start_child(const std::vector<std::string>& argv, bool search_path,
                  const std::string& working_dir, bool capture, PipeEnds ends,
                  StartedChild& child) {
  if (argv.empty()) return ERROR_INVALID_PARAMETER;
  std::wstring command_line;
  for (const std::string& arg : argv) {
    if (arg.find('\0') != std::string::npos) return ERROR_INVALID_PARAMETER;
    if (!command_line.empty()) command_line += L' ';
    command_line += quote_argument(widen(arg));
  }
  // A bare name is searched as the system does (the program's directory, the
  // system directories, PATH; ".exe" added); a path is taken as it is.
  const bool search = search_path && is_bare_name(argv[0]);
  const std::wstring application = widen(argv[0]);
  const std::wstring directory = widen(working_dir);

  Handle child_in, child_out, child_err, null_device;
  if (DWORD error = open_pipe(child.input, child_in, true, ends)) return error;
  if (capture) {
    if (DWORD error = open_pipe(child.output, child_out, false, ends)) return error;
    if (DWORD error = open_pipe(child.errors, child_err, false, ends)) return error;
  } else {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    null_device = Handle(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inheritable, OPEN_EXISTING, 0, nullptr));
    if (!null_device.is_open()) return GetLastError();
  }
  HANDLE out = capture ? child_out.get() : null_device.get();
  HANDLE err = capture ? child_err.get() : null_device.get();
  HANDLE inherited[3] = {child_in.get(), out, err};
  AttributeList attributes;
  if (DWORD error = attributes.inherit_only(inherited, capture ? 3 : 2)) return error;

  child.job = Handle(CreateJobObjectW(nullptr, nullptr));
  if (!child.job.is_open()) return GetLastError();
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(child.job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits))
    return GetLastError();

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = child_in.get();
  startup.StartupInfo.hStdOutput = out;
  startup.StartupInfo.hStdError = err;
  startup.lpAttributeList = attributes.get();

  PROCESS_INFORMATION started{};
  // Suspended until it is in the job, so that nothing it starts escapes.
  if (!CreateProcessW(
          search ? nullptr : application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
          CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT |
              CREATE_UNICODE_ENVIRONMENT,
          nullptr, directory.empty() ? nullptr : directory.c_str(), &startup.StartupInfo, &started))
    return GetLastError();
  child.process = Handle(started.hProcess);
  child.id = started.dwProcessId;
  Handle thread(started.hThread);
  if (!AssignProcessToJobObject(child.job.get(), child.process.get())) {
    const DWORD error = GetLastError();
    TerminateProcess(child.process.get(), 1);
    WaitForSingleObject(child.process.get(), INFINITE);
    return error;
  }
  ResumeThread(thread.get());
  return 0;
}
