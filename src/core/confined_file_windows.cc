#include "core/confined_file.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string_view>
#include <utility>

#include "core/text.h"

namespace {

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Names Windows opens as devices in any directory, with or without an
// extension ("NUL", "nul.txt", "COM1.js").
bool is_device_name(std::string_view segment) {
  std::string stem(segment.substr(0, segment.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  });
  static constexpr std::string_view kDevices[] = {"CON",    "PRN",     "AUX",   "NUL",
                                                  "CONIN$", "CONOUT$", "CLOCK$"};
  for (std::string_view device : kDevices)
    if (stem == device) return true;
  if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' &&
      stem[3] <= '9')
    return true;
  // COM and LPT with a superscript digit (U+00B9, U+00B2, U+00B3).
  if (stem.size() == 5 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
      stem[3] == '\xC2' && (stem[4] == '\xB9' || stem[4] == '\xB2' || stem[4] == '\xB3'))
    return true;
  return false;
}

// Each segment must be a name Windows keeps as written: no device, no stream
// (":"), no drive, no wildcard or reserved character, no trailing dot or space
// (which Windows drops, so "index.html." would open "index.html").
bool is_plain_windows_name(std::string_view relative) {
  for (;;) {
    const std::size_t slash = relative.find('/');
    const std::string_view segment = relative.substr(0, slash);
    if (segment.empty() || segment.back() == '.' || segment.back() == ' ') return false;
    for (unsigned char c : segment) {
      if (c < 0x20 || c == ':' || c == '\\' || c == '*' || c == '?' || c == '"' || c == '<' ||
          c == '>' || c == '|')
        return false;
    }
    if (is_device_name(segment)) return false;
    if (slash == std::string_view::npos) return true;
    relative.remove_prefix(slash + 1);
  }
}

// The final path of an open handle ("\\?\C:\..." or "\\?\UNC\..."); empty
// when the system cannot tell.
std::wstring final_path(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(
        handle, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (length == 0) return L"";
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
}

bool equal_ignoring_case(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

ConfinedFile::~ConfinedFile() {
  if (handle_ != kClosed) CloseHandle(native(handle_));
}

std::optional<std::string> ConfinedFile::read_all() const {
  std::string content;
  std::size_t filled = 0;
  for (;;) {
    if (filled == content.size()) content.resize(content.size() + 64 * 1024);
    // An offset of our own on every read, so that readers on other threads
    // do not move each other's place.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(filled);
    at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(filled) >> 32);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(content.size() - filled, 1 << 20));
    if (!ReadFile(native(handle_), content.data() + filled, want, &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return std::nullopt;
    }
    if (got == 0) break;
    filled += got;
  }
  content.resize(filled);
  return content;
}

std::filesystem::path ConfinedFile::real_path() const {
  std::wstring path = final_path(native(handle_));
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    path = L"\\\\" + path.substr(8);
  } else if (path.starts_with(L"\\\\?\\")) {
    path = path.substr(4);
  }
  return std::filesystem::path(path);
}

std::optional<ConfinedFile> open_confined(const std::filesystem::path& directory,
                                          const std::string& relative) {
  if (!is_plain_windows_name(relative)) return std::nullopt;
  std::filesystem::path full;
  try {
    full = directory / text_path(relative);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  full.make_preferred();
  const HANDLE opened = CreateFileW(full.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return std::nullopt;
  ConfinedFile file(reinterpret_cast<std::intptr_t>(opened));

  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(opened) != FILE_TYPE_DISK || !GetFileInformationByHandle(opened, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::nullopt;

  // Links have been followed by now: what was opened must lie under the
  // directory's own final path.
  const HANDLE beneath =
      CreateFileW(directory.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (beneath == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::wstring root = final_path(beneath);
  CloseHandle(beneath);
  const std::wstring inside = final_path(opened);
  if (root.empty() || inside.size() <= root.size() + 1 ||
      !equal_ignoring_case(std::wstring_view(inside).substr(0, root.size()), root) ||
      inside[root.size()] != L'\\')
    return std::nullopt;
  return file;
}

std::shared_ptr<const std::string> read_confined_cached(const std::filesystem::path& directory,
                                                        const std::string& relative) {
  // Nothing is kept on Windows: every call opens the file anew.
  std::optional<ConfinedFile> file = open_confined(directory, relative);
  if (!file) return nullptr;
  std::optional<std::string> content = file->read_all();
  if (!content) return nullptr;
  return std::make_shared<const std::string>(std::move(*content));
}
