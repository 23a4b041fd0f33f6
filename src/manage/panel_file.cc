/*
 * Loads and saves the panel's JSON state files and clears up after interrupted saves.
 */
#include "manage/panel_file.h"

#include <string>

#include "core/files.h"
#include "core/settings.h"

BodyJson load_panel_file(const std::filesystem::path& path) {
  const std::optional<std::string> text = read_file_bytes(path);
  if (!text) return BodyJson::object();
  // With exceptions off, bad JSON gives a discarded value, which fails the object test below.
  BodyJson value = BodyJson::parse(*text, nullptr, false);
  return value.is_object() ? value : BodyJson::object();
}

void save_panel_file(const std::filesystem::path& path, const BodyJson& value) {
  // Invalid UTF-8 is written as the replacement character; the default handler would throw.
  replace_private_file(path, value.dump(1, ' ', false, BodyJson::error_handler_t::replace) + "\n");
}

int remove_panel_file_leftovers() {
  return remove_replace_leftovers_in(BASE_DIR, [](std::string_view name) {
    return name == kQuotaFileName || name == kConnectionFileName || name == kMadePoliciesFileName;
  });
}
