#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The front-end files under "/static/". Nothing is cached: every call looks at
// the file system anew. Thread-safe.

// A file opened by open_static_file; closes it when it dies.
class StaticFile {
 public:
  StaticFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~StaticFile();
  StaticFile(StaticFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)) {}
  StaticFile(const StaticFile&) = delete;
  StaticFile& operator=(const StaticFile&) = delete;
  StaticFile& operator=(StaticFile&&) = delete;

  // The whole content; nullopt when reading fails.
  std::optional<std::string> read_all() const;
  // The path the system resolved the file to (for tests).
  std::filesystem::path real_path() const;
  // The decoded relative name it was opened by.
  const std::string& name() const { return name_; }

 private:
  friend std::optional<StaticFile> open_static_file(const std::filesystem::path&, std::string_view);
  int fd_;
  std::string name_;
};

// Opens the regular file that `encoded_name` (the request path after
// "/static/", still percent-encoded, without the query) names below
// `public_dir`. The kernel resolves the name beneath the directory
// (openat2 with RESOLVE_BENEATH, Linux 5.6 and later), so no symbolic link,
// absolute or relative, can lead out of it. nullopt when the name is not a
// plain relative path (malformed percent-encoding, "." or ".." segments, empty
// segments, a backslash or a NUL byte), names nothing, a directory or another
// non-regular file, or leads outside `public_dir`.
std::optional<StaticFile> open_static_file(const std::filesystem::path& public_dir,
                                           std::string_view encoded_name);

// The Content-Type for `file`, chosen by its extension in any letter case;
// "application/octet-stream" for an extension the table does not know.
std::string_view content_type_for(const std::filesystem::path& file);
