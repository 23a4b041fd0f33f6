#include "stand_in_platform.h"

#include <windows.h>

#include <system_error>

namespace {

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                      nullptr, nullptr);
  return text;
}

void write_all(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
      return;
    bytes.remove_prefix(written);
  }
}

}  // namespace

// The real tool's tokenizer: blanks separate arguments outside quotes, a
// double quote toggles quoting, two double quotes stand for one, and a
// backslash is an ordinary character.
std::vector<std::string> tool_arguments(int, char**) {
  const std::wstring_view line = GetCommandLineW();
  std::vector<std::string> arguments;
  std::wstring current;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const wchar_t c = line[i];
    if (c == L'"') {
      any = true;
      if (i + 1 < line.size() && line[i + 1] == L'"') {
        current += L'"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if ((c == L' ' || c == L'\t') && !quoted) {
      if (any) arguments.push_back(narrow(current));
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) arguments.push_back(narrow(current));
  return arguments;
}

bool started_by_path(std::string_view self) {
  return self.find_first_of("/\\") != std::string_view::npos;
}

std::string read_standard_input() {
  std::string input;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) || got == 0)
      return input;
    input.append(buffer, got);
  }
}

void write_out(std::string_view bytes) { write_all(GetStdHandle(STD_OUTPUT_HANDLE), bytes); }
void write_err(std::string_view bytes) { write_all(GetStdHandle(STD_ERROR_HANDLE), bytes); }

void hang() {
  for (;;) Sleep(INFINITE);
}

long start_hanging_grandchild(const std::string&) {
  wchar_t self[MAX_PATH];
  if (!GetModuleFileNameW(nullptr, self, MAX_PATH)) return 0;
  std::wstring command = L"\"" + std::wstring(self) + L"\" --hold-outputs";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(self, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &started))
    return 0;
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return static_cast<long>(started.dwProcessId);
}

long own_process_id() { return static_cast<long>(GetCurrentProcessId()); }

bool create_new_file(const std::filesystem::path& path, std::string_view bytes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
    throw std::filesystem::filesystem_error(
        "cannot record the run", path,
        std::error_code(static_cast<int>(error), std::system_category()));
  }
  write_all(file, bytes);
  CloseHandle(file);
  return true;
}
