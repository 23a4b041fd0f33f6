#include "bridge/places.h"

namespace {

constexpr ToolCandidate kCandidates[] = {
    {true, "vpncmd_x64.exe"},
    {true, "vpncmd.exe"},
    {false, R"(C:\Program Files\Tarnwick\vpncmd_x64.exe)"},
    {false, R"(C:\Program Files\Tarnwick\vpncmd.exe)"},
    {false, R"(C:\Program Files\SoftEther VPN Server\vpncmd_x64.exe)"},
    {false, R"(C:\Program Files\SoftEther VPN Server\vpncmd.exe)"},
};

constexpr std::string_view kConfigPlaces[] = {
    "vpn_server.config",
    "vpn_server.config.bak",
    R"(C:\Program Files\Tarnwick\vpn_server.config)",
    R"(C:\Program Files\SoftEther VPN Server\vpn_server.config)",
};

}  // namespace

constinit const ToolPlaces kToolPlaces{kCandidates, "vpncmd_x64.exe"};

constinit const std::span<const std::string_view> kVpnServerConfigPlaces{kConfigPlaces};
