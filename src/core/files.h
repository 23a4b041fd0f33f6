#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Whole-file operations whose safe form differs between platforms.
// Thread-safe; callers that read, merge and rewrite one file serialise that
// themselves.

// The file's bytes; nothing when it is missing or cannot be read whole.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

// Writes `text` to a new file beside `path` that only its owner may read
// (mode 0600), flushes it to disk and renames it over `path`, so that a reader
// or a crash sees the old file or the new one, never a part; then flushes the
// directory, whose failure is ignored (the new file is in place by then).
// Throws std::system_error naming the step that failed, and leaves no
// temporary file behind.
void replace_private_file(const std::filesystem::path& path, std::string_view text);

// Deletes the file at `path` (never a directory, not even an empty one).
// Empty when it was deleted; otherwise the system's reason, e.g. "Is a
// directory" or "No such file or directory".
std::string remove_file(const std::filesystem::path& path);

// Why replace_private_file(path, ...) would fail now, in the system's words;
// empty when it can be tried: `path` is a regular file or absent, and its
// directory takes a new file (one is made and removed again to find out).
std::string replace_obstacle(const std::filesystem::path& path);

// Removes the temporary files an interrupted replace_private_file(path, ...)
// left beside `path` (regular files named like `path` followed by "." and six
// letters or digits); other files stay. Gives the number removed; never fails.
int remove_replace_leftovers(const std::filesystem::path& path);

// remove_replace_leftovers for every file of `dir` whose name `replaced`
// admits (the name without the temporary's suffix is given, e.g. ".env").
int remove_replace_leftovers_in(const std::filesystem::path& dir,
                                const std::function<bool(std::string_view)>& replaced);

// Makes a new directory that only its owner may enter (mode 0700, whatever
// the umask), named `prefix` followed by six letters or digits, and gives its
// path. Throws std::system_error when it cannot.
std::filesystem::path make_private_directory(const std::filesystem::path& prefix);

// Creates the file `path`, which must not exist yet (not even as a link),
// with mode 0600 and `text` as its bytes. Throws std::system_error when it
// cannot; a file created but not written whole may stay.
void write_new_private_file(const std::filesystem::path& path, std::string_view text);

// The bytes of the regular file at `path` when it holds at most `max_bytes`;
// nothing when it is missing, a link, not a regular file, larger, or cannot be
// read whole.
std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             std::size_t max_bytes);
