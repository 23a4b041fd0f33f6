#include "core/files.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>

#include "core/text.h"

int remove_replace_leftovers(const std::filesystem::path& path) {
  const std::string prefix = path_text(path.filename()) + ".";
  int removed = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator entries(path.parent_path(), error), end;
       !error && entries != end; entries.increment(error)) {
    const std::string name = path_text(entries->path().filename());
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
    const std::string_view suffix = std::string_view(name).substr(prefix.size());
    const bool temp_like = std::all_of(suffix.begin(), suffix.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    std::error_code ignored;
    if (!temp_like || !std::filesystem::is_regular_file(entries->symlink_status(ignored))) continue;
    if (remove_file(entries->path()).empty()) ++removed;
  }
  return removed;
}
