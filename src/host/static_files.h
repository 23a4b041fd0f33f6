#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The front-end files under "/static/". Nothing is cached: every call looks at
// the file system anew. Thread-safe.

// The file that `encoded_name` (the request path after "/static/", still
// percent-encoded, without the query) names under `public_dir`: its canonical
// path when it is a regular file lying inside the canonical `public_dir`.
// nullopt when it names nothing, a directory or another non-regular file, or
// leads outside `public_dir` (a symbolic link pointing out, or a
// name that is not a plain relative path: malformed percent-encoding, "." or
// ".." segments, empty segments, a backslash or a NUL byte).
std::optional<std::filesystem::path> resolve_static_file(const std::filesystem::path& public_dir,
                                                         std::string_view encoded_name);

// The Content-Type for `file`, chosen by its extension in any letter case;
// "application/octet-stream" for an extension the table does not know.
std::string_view content_type_for(const std::filesystem::path& file);

// The whole content of the regular file at `file`; nullopt when it cannot be
// read.
std::optional<std::string> read_whole_file(const std::filesystem::path& file);
