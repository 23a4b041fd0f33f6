#include "core/files.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>

#include "core/text.h"

int remove_replace_leftovers_in(const std::filesystem::path& dir,
                                const std::function<bool(std::string_view)>& replaced) {
  constexpr std::size_t kSuffix = 7;  // "." and six letters or digits
  int removed = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator entries(dir, error), end; !error && entries != end;
       entries.increment(error)) {
    const std::string name = path_text(entries->path().filename());
    if (name.size() <= kSuffix || name[name.size() - kSuffix] != '.') continue;
    const std::string_view suffix = std::string_view(name).substr(name.size() - kSuffix + 1);
    const bool temp_like = std::all_of(suffix.begin(), suffix.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    if (!temp_like || !replaced(std::string_view(name).substr(0, name.size() - kSuffix))) continue;
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(entries->symlink_status(ignored))) continue;
    if (remove_file(entries->path()).empty()) ++removed;
  }
  return removed;
}

int remove_replace_leftovers(const std::filesystem::path& path) {
  const std::string name = path_text(path.filename());
  return remove_replace_leftovers_in(path.parent_path(),
                                     [&](std::string_view replaced) { return replaced == name; });
}
