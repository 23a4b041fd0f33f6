#pragma once

#include <chrono>
#include <cstddef>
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

  // Runs `script` with the stored password, started in this directory.
  CommandResult run(std::string_view script, std::chrono::seconds timeout) const;

 private:
  std::filesystem::path path_;
};

// One command's share of a run's output: its command line and what the tool
// printed for it.
struct CommandSection {
  std::string command;
  std::string output;
};

// The sections of a run of several commands, one for each command that ran
// (the result's `commands`), in order. Pure.
std::vector<CommandSection> split_command_sections(const CommandResult& result);

// The output of the first section whose command is `command` (compared
// without case), or the empty text.
std::string section_output(const std::vector<CommandSection>& sections, std::string_view command);

// The number in a printed count such as "1,234", "336 bytes" or "8 packets":
// its digits up to the first space, thousands separators skipped; 0 when
// there are none or they do not fit 64 bits. Pure.
std::uint64_t printed_count(std::string_view text);

// Runs `script` (commands that only read) with the stored password and the
// default time limit and gives its output split into sections; when the run
// fails or prints no success marker, ends the request with
// tool_failure(result, {}).
std::vector<CommandSection> read_sections(std::string_view script);
