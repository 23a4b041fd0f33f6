#include "bridge/places.h"

namespace {

constexpr ToolCandidate kCandidates[] = {
    {true, "vpncmd"},
    {false, "/usr/local/vpnserver/vpncmd"},
    {false, "/usr/libexec/softether/vpncmd/vpncmd"},
    {false, "/usr/bin/vpncmd"},
};

constexpr std::string_view kConfigPlaces[] = {
    "vpn_server.config",
    "vpn_server.config.bak",
    "/usr/local/vpnserver/vpn_server.config",
    "/var/lib/softether/vpn_server.config",
};

// Debian's package first, then an installation built from source.
constexpr std::string_view kConfigDirs[] = {"/var/lib/softether", "/usr/local/vpnserver"};

}  // namespace

constinit const ToolPlaces kToolPlaces{kCandidates, "vpncmd"};

constinit const std::span<const std::string_view> kVpnServerConfigPlaces{kConfigPlaces};

constinit const std::span<const std::string_view> kVpnServerConfigDirs{kConfigDirs};

std::filesystem::path executable_path() { return std::filesystem::canonical("/proc/self/exe"); }
