#include "manage/panel_file.h"

#include <fstream>
#include <iterator>
#include <string>

#include "core/files.h"

BodyJson load_panel_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return BodyJson::object();
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  BodyJson value = BodyJson::parse(text, nullptr, false);
  return value.is_object() ? value : BodyJson::object();
}

void save_panel_file(const std::filesystem::path& path, const BodyJson& value) {
  replace_private_file(path, value.dump(1, ' ', false, BodyJson::error_handler_t::replace) + "\n");
}
