#include <zip.h>

#include <memory>

#include "core/text.h"
#include "manage/connection_pack.h"

namespace {

constexpr std::string_view kProfileSuffix = "_openvpn_remote_access_l3.ovpn";
constexpr std::size_t kMaxProfileBytes = 1 << 20;

}  // namespace

std::optional<std::string> read_remote_access_profile(const std::string& zip_path) {
  int error = 0;
  std::unique_ptr<zip_t, decltype(&zip_discard)> archive(
      zip_open(zip_path.c_str(), ZIP_RDONLY, &error), &zip_discard);
  if (!archive) return std::nullopt;
  zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    if (name == nullptr || !std::string_view(name).ends_with(kProfileSuffix)) continue;
    zip_stat_t stat;
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE) || stat.size > kMaxProfileBytes)
      return std::nullopt;
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(
        zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0), &zip_fclose);
    if (!file) return std::nullopt;
    std::string content(static_cast<std::size_t>(stat.size), '\0');
    zip_int64_t read = zip_fread(file.get(), content.data(), stat.size);
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) return std::nullopt;
    return normalize_line_ends(decode_utf8_lossy(content));
  }
  return std::nullopt;
}
