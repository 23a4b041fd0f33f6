#include "bridge/places.h"

#include <string>
#include <system_error>

#include "core/win32.h"

namespace {

constexpr ToolCandidate kCandidates[] = {
    {true, "vpncmd_x64.exe"},
    {true, "vpncmd.exe"},
    {false, R"(C:\Program Files\Tarnwick\vpncmd_x64.exe)"},
    {false, R"(C:\Program Files\Tarnwick\vpncmd.exe)"},
    {false, R"(C:\Program Files\SoftEther VPN Server\vpncmd_x64.exe)"},
    {false, R"(C:\Program Files\SoftEther VPN Server\vpncmd.exe)"},
    {false, R"(C:\Program Files\SoftEther VPN Server Developer Edition\vpncmd_x64.exe)"},
    {false, R"(C:\Program Files\SoftEther VPN Server Developer Edition\vpncmd.exe)"},
};

constexpr std::string_view kConfigPlaces[] = {
    "vpn_server.config",
    "vpn_server.config.bak",
    R"(C:\Program Files\Tarnwick\vpn_server.config)",
    R"(C:\Program Files\SoftEther VPN Server\vpn_server.config)",
    R"(C:\Program Files\SoftEther VPN Server Developer Edition\vpn_server.config)",
};

// The stable editions' directory first, then the Developer Edition's.
constexpr std::string_view kConfigDirs[] = {
    R"(C:\Program Files\SoftEther VPN Server)",
    R"(C:\Program Files\SoftEther VPN Server Developer Edition)",
};

}  // namespace

constinit const ToolPlaces kToolPlaces{kCandidates, "vpncmd_x64.exe"};

constinit const std::span<const std::string_view> kVpnServerConfigPlaces{kConfigPlaces};

constinit const std::span<const std::string_view> kVpnServerConfigDirs{kConfigDirs};

std::filesystem::path executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      throw std::filesystem::filesystem_error(
          "GetModuleFileNameW",
          std::error_code(static_cast<int>(GetLastError()), windows_category()));
    }
    // A name that filled the buffer may have been cut short.
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::canonical(std::filesystem::path(path));
    }
    path.resize(path.size() * 2);
  }
}
