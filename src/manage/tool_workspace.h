#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/command_result.h"

// Runs of the command tool that read or write files. The tool takes a
// positional file name beginning with "/" for an option, so every such run
// starts in a fresh private directory and names its files relative to it;
// nothing from a request ever becomes part of a path.

// A fresh directory (mode 0700) under the system's temporary directory,
// removed with everything in it when this object dies.
class ToolWorkspace {
 public:
  // Throws ApiError 500 when the directory cannot be made.
  ToolWorkspace();
  ~ToolWorkspace();
  ToolWorkspace(const ToolWorkspace&) = delete;
  ToolWorkspace& operator=(const ToolWorkspace&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `content` as the file `name` (a plain file name, mode 0600).
  // Throws ApiError 500 when it cannot.
  void put(std::string_view name, std::string_view content) const;

  // The content of the file `name`; nullopt when it is absent, not a regular
  // file or larger than `max_bytes`.
  std::optional<std::string> take(std::string_view name, std::size_t max_bytes) const;

  // The size of the regular file `name`; nullopt when it is absent or not a
  // regular file (a symbolic link included).
  std::optional<std::uint64_t> file_size(std::string_view name) const;

  // Runs `script` with the stored password, started in this directory.
  CommandResult run(std::string_view script, std::chrono::seconds timeout) const;

 private:
  std::filesystem::path path_;
};
