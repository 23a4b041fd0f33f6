#include "core/files.h"

// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>

#include "core/random.h"
#include "core/text.h"
#include "core/win32.h"

namespace {

// Frees a security descriptor made by ConvertStringSecurityDescriptorToSecurityDescriptorW.
struct LocalMemory {
  PSECURITY_DESCRIPTOR memory = nullptr;
  ~LocalMemory() {
    if (memory) LocalFree(memory);
  }
};

[[noreturn]] void fail(DWORD error, const std::string& what) {
  throw std::system_error(static_cast<int>(error), windows_category(), what);
}

// The SID of the account this process runs as ("S-1-5-18" for a service
// running as LocalSystem), in its text form.
std::wstring own_sid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) fail(GetLastError(), "token");
  const Handle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
    fail(GetLastError(), "token user");
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
    fail(GetLastError(), "token user");
  std::wstring sid = text;
  LocalFree(text);
  return sid;
}

// A name beside `path` that no other writer picks: "." and six letters or
// digits, as remove_replace_leftovers expects.
std::filesystem::path temp_beside(const std::filesystem::path& path) {
  static constexpr char kSymbols[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  fill_random_bytes(bytes);
  std::string suffix = ".";
  for (unsigned char byte : bytes) suffix += kSymbols[byte % 36];
  std::filesystem::path temp = path;
  temp += text_path(suffix);
  return temp;
}

// Protected from inheritance: full access for this account and the system,
// none for anyone else. `descriptor` holds the memory the answer points at.
SECURITY_ATTRIBUTES owner_only(const std::filesystem::path& path, LocalMemory& descriptor) {
  const std::wstring access = L"D:P(A;;FA;;;" + own_sid() + L")(A;;FA;;;SY)";
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(access.c_str(), SDDL_REVISION_1,
                                                            &descriptor.memory, nullptr)) {
    fail(GetLastError(), "describing the access to " + path_text(path));
  }
  return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), descriptor.memory, FALSE};
}

}  // namespace

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
  // Shared for deletion too, so that a save can replace the file while it is
  // read.
  Handle file(CreateFileW(path.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_open()) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return std::nullopt;
    if (got == 0) return bytes;
    bytes.append(buffer, got);
  }
}

void replace_private_file(const std::filesystem::path& path, std::string_view text) {
  LocalMemory descriptor;
  SECURITY_ATTRIBUTES security = owner_only(path, descriptor);
  const std::filesystem::path temp = temp_beside(path);
  Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_open()) fail(GetLastError(), "creating " + path_text(temp));
  const auto fail_write = [&](const std::string& what) {
    const DWORD error = GetLastError();
    file.close();
    DeleteFileW(temp.c_str());
    fail(error, what);
  };
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 20));
    if (!WriteFile(file.get(), text.data(), chunk, &written, nullptr) || written == 0)
      fail_write("writing " + path_text(temp));
    text.remove_prefix(written);
  }
  if (!FlushFileBuffers(file.get())) fail_write("flushing " + path_text(temp));
  if (!file.close()) fail_write("closing " + path_text(temp));
  // A reader that opened the old file without FILE_SHARE_DELETE (an editor,
  // a virus scanner) holds it for a moment: try again for up to a second.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return;
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 20) {
      DeleteFileW(temp.c_str());
      fail(error, "replacing " + path_text(path));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string replace_obstacle(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    return path_text(path) + " is not a regular file";
  }
  const std::filesystem::path temp = temp_beside(path);
  const HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return windows_message(GetLastError()) + ": " + path_text(path.parent_path());
  }
  CloseHandle(file);
  return "";
}

std::string remove_file(const std::filesystem::path& path) {
  // The same wording as on other platforms for the two cases a reset meets.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      return std::generic_category().message(ENOENT);
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return std::generic_category().message(EISDIR);
  }
  if (DeleteFileW(path.c_str())) return "";
  return windows_message(GetLastError());
}

std::filesystem::path make_private_directory(const std::filesystem::path& prefix) {
  LocalMemory descriptor;
  SECURITY_ATTRIBUTES security = owner_only(prefix, descriptor);
  // A name already taken is tried again with other letters.
  for (int attempt = 0;; ++attempt) {
    static constexpr char kSymbols[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6];
    fill_random_bytes(bytes);
    std::string suffix;
    for (unsigned char byte : bytes) suffix += kSymbols[byte % 36];
    std::filesystem::path path = prefix;
    path += text_path(suffix);
    if (CreateDirectoryW(path.c_str(), &security)) return path;
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS || attempt == 20) fail(error, "creating " + path_text(path));
  }
}

void write_new_private_file(const std::filesystem::path& path, std::string_view text) {
  LocalMemory descriptor;
  SECURITY_ATTRIBUTES security = owner_only(path, descriptor);
  // CREATE_NEW fails on any name that exists, a link included.
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_open()) fail(GetLastError(), "creating " + path_text(path));
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 20));
    if (!WriteFile(file.get(), text.data(), chunk, &written, nullptr) || written == 0)
      fail(GetLastError(), "writing " + path_text(path));
    text.remove_prefix(written);
  }
  if (!file.close()) fail(GetLastError(), "closing " + path_text(path));
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             std::size_t max_bytes) {
  // The link itself is opened, not what it names, and then refused.
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.is_open()) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      ((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow) > max_bytes) {
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return std::nullopt;
    if (got == 0) return bytes;
    bytes.append(buffer, got);
    if (bytes.size() > max_bytes) return std::nullopt;
  }
}
