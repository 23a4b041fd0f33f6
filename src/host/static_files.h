#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/confined_file.h"

// The front-end files under "/static/". Nothing is cached: every call looks at
// the file system anew. Thread-safe.

// A file opened by open_static_file.
class StaticFile {
 public:
  StaticFile(ConfinedFile file, std::string name)
      : file_(std::move(file)), name_(std::move(name)) {}

  // The whole content; nullopt when reading fails.
  std::optional<std::string> read_all() const { return file_.read_all(); }
  // The path the system resolved the file to (for tests).
  std::filesystem::path real_path() const { return file_.real_path(); }
  // The decoded relative name it was opened by.
  const std::string& name() const { return name_; }

 private:
  ConfinedFile file_;
  std::string name_;
};

// Opens the regular file that `encoded_name` (the request path after
// "/static/", still percent-encoded, without the query) names below
// `public_dir`, confined to it by open_confined (no symbolic link, absolute
// or relative, can lead out of it). nullopt when the name is not a
// plain relative path (malformed percent-encoding, "." or ".." segments, empty
// segments, a backslash or a NUL byte), names nothing, a directory or another
// non-regular file, or leads outside `public_dir`.
std::optional<StaticFile> open_static_file(const std::filesystem::path& public_dir,
                                           std::string_view encoded_name);

// The Content-Type for `file`, chosen by its extension in any letter case;
// "application/octet-stream" for an extension the table does not know.
std::string_view content_type_for(const std::filesystem::path& file);
