#pragma once

// What the test helpers do differently on each platform.

#include <filesystem>
#include <string_view>

// The name under which the runner looks for the tool first in BASE_DIR.
extern const std::string_view kInstalledToolName;

// What a run of a tool that ToolScenario::make_unstartable spoiled fails
// with: the platform's description of the failed start.
extern const std::string_view kUnstartableToolError;

// Installs the program `from` as `to` (a symbolic link, or a copy where links
// cannot be relied on). Throws std::filesystem::filesystem_error.
void install_program(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the program `path` if it is there. Windows, where a running
// program cannot be deleted, renames it aside first (the rename is allowed)
// and leaves it for its directory's removal when it is still running.
// Throws std::filesystem::filesystem_error.
void remove_program(const std::filesystem::path& path);

// A new, empty directory under the system's temporary directory. Throws
// std::runtime_error when none can be made.
std::filesystem::path make_temp_dir();

// True where a file that the C runtime opened for reading cannot be renamed
// over (Windows: it shares no deletion); a save then waits and fails.
extern const bool kOpenFilesBlockReplacement;

// True when this process may write whatever a file's mode says (root), or
// where modes do not govern writing (Windows, whose access lists they leave
// alone).
bool writes_whatever_the_mode_says();

// Sets or removes an environment variable of this process.
void set_environment(const char* name, const char* value);
void unset_environment(const char* name);

// True when only the file's owner (and, on Windows, the system) may access it.
bool is_private_file(const std::filesystem::path& path);

// True once the process `pid` has ended (a zombie counts as ended), waiting
// up to two seconds for it.
bool process_has_ended(long pid);

// Kills the process `pid` unless it has ended already, then waits up to two
// seconds for it to end.
void end_process(long pid);

// The exit status the runner reports for a tool that end_process killed.
extern const int kKilledExitStatus;
