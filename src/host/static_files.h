#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/confined_file.h"

// The front-end files under "/static/". Every call looks the name up in the
// file system anew; read_static_file keeps the contents of unchanged files.
// Thread-safe.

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

// A file's content as read_static_file found it.
struct StaticContent {
  std::shared_ptr<const std::string> content;
  // The decoded relative name.
  std::string name;
};

// The content of the file that open_static_file(public_dir, encoded_name)
// would open, under the same rules, kept between calls while the file is
// unchanged (read_confined_cached). nullopt where open_static_file gives
// nullopt or reading fails.
std::optional<StaticContent> read_static_file(const std::filesystem::path& public_dir,
                                              std::string_view encoded_name);

// The Content-Type for `file`, chosen by its extension in any letter case;
// "application/octet-stream" for an extension the table does not know.
std::string_view content_type_for(const std::filesystem::path& file);
