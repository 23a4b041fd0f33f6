#pragma once

#include <filesystem>
#include <span>
#include <string_view>

// Where this platform's installations put things the service needs.

// One place where the command tool may be installed.
struct ToolCandidate {
  bool in_base_dir;  // `path` is joined to BASE_DIR; otherwise it is absolute
  std::string_view path;
};

// Where the command tool may be, in the order tried, and the name left to the
// operating system's program search when none exists.
struct ToolPlaces {
  std::span<const ToolCandidate> candidates;
  std::string_view bare_name;
};

// This platform's tool places.
extern const ToolPlaces kToolPlaces;

// The VPN server's configuration files, in the order a factory reset tries
// them; a relative place lies in BASE_DIR.
extern const std::span<const std::string_view> kVpnServerConfigPlaces;

// The VPN server's configuration directories of default installations, where
// its management address list adminip.txt lives, in the order they are
// preferred (the first that exists is the default of SOFTETHER_CONFIG_DIR).
extern const std::span<const std::string_view> kVpnServerConfigDirs;

// The absolute path of the running executable, links resolved. Throws
// std::filesystem::filesystem_error when the system cannot tell.
std::filesystem::path executable_path();
