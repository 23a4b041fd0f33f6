#include <windows.h>
// clang-format off
#include <aclapi.h>
#include <sddl.h>
// clang-format on
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>

#include "core/random.h"
#include "support/platform.h"

const std::string_view kInstalledToolName = "vpncmd_x64.exe";
// ERROR_BAD_EXE_FORMAT as wine words it; Windows itself says
// "%1 is not a valid Win32 application.".
const std::string_view kUnstartableToolError = "Bad EXE format for %1.";
const bool kOpenFilesBlockReplacement = true;
// end_process ends it as TerminateProcess(process, 1).
const int kKilledExitStatus = 1;

void install_program(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

void remove_program(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return;
  static std::atomic<unsigned> removed{0};
  std::filesystem::path aside = path;
  aside += ".removed-" + std::to_string(removed++);
  std::filesystem::rename(path, aside);
  std::error_code still_running;
  std::filesystem::remove(aside, still_running);
}

std::filesystem::path make_temp_dir() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char bytes[6];
    fill_random_bytes(bytes);
    std::string name = "tarnwick-test-";
    for (unsigned char byte : bytes) name += "0123456789abcdef"[byte % 16];
    const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
    if (CreateDirectoryW(path.c_str(), nullptr)) return path;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot create a temporary directory");
}

bool writes_whatever_the_mode_says() { return true; }

void set_environment(const char* name, const char* value) { _putenv_s(name, value); }
// An empty value removes the variable.
void unset_environment(const char* name) { _putenv_s(name, ""); }

bool is_private_file(const std::filesystem::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  LPWSTR text = nullptr;
  bool only_owner = false;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    // Protected (nothing inherited) and two entries: the owner and the system.
    const std::wstring sddl = text;
    only_owner = sddl.starts_with(L"D:P") && std::count(sddl.begin(), sddl.end(), L'(') == 2;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return only_owner;
}

bool process_has_ended(long pid) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return true;
  const bool ended = WaitForSingleObject(process, 2000) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

void end_process(long pid) {
  const HANDLE process =
      OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return;
  if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) {
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 2000);
  }
  CloseHandle(process);
}
