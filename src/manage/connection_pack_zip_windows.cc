#include <zlib.h>

#include <cstdint>

#include "core/files.h"
#include "core/text.h"
#include "manage/connection_pack.h"

// Windows offers no library for ZIP archives, so the few records of the
// tool's small archive are read here and its entry inflated with zlib.

namespace {

constexpr std::string_view kProfileSuffix = "_openvpn_remote_access_l3.ovpn";
constexpr std::size_t kMaxProfileBytes = 1 << 20;
constexpr std::size_t kMaxArchiveBytes = 16 << 20;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;

// Little-endian fields of `bytes` at `at`; 0 beyond its end (callers check
// the sizes first, so that only the signatures meet it).
std::uint32_t field(std::string_view bytes, std::size_t at, int size) {
  if (at > bytes.size() || bytes.size() - at < static_cast<std::size_t>(size)) return 0;
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

std::optional<std::string> inflated(std::string_view data, std::size_t size) {
  std::string out(size, '\0');
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&stream, Z_FINISH);
  const bool whole = status == Z_STREAM_END && stream.total_out == size;
  inflateEnd(&stream);
  if (!whole) return std::nullopt;
  return out;
}

// The named entry's content, when the archive's records hold together and
// its checksum matches.
std::optional<std::string> entry_content(std::string_view zip, std::size_t entry) {
  const std::uint32_t method = field(zip, entry + 10, 2);
  const std::uint32_t crc = field(zip, entry + 16, 4);
  const std::size_t packed = field(zip, entry + 20, 4);
  const std::size_t size = field(zip, entry + 24, 4);
  const std::size_t local = field(zip, entry + 42, 4);
  if (size > kMaxProfileBytes || field(zip, local, 4) != kLocalSignature) return std::nullopt;
  const std::size_t data = local + 30 + field(zip, local + 26, 2) + field(zip, local + 28, 2);
  if (data > zip.size() || zip.size() - data < packed) return std::nullopt;
  const std::string_view stored = zip.substr(data, packed);
  std::optional<std::string> content;
  if (method == 0 && packed == size) content = std::string(stored);
  if (method == 8) content = inflated(stored, size);
  if (!content || crc32(0, reinterpret_cast<const Bytef*>(content->data()),
                        static_cast<uInt>(content->size())) != crc)
    return std::nullopt;
  return content;
}

}  // namespace

std::optional<std::string> read_remote_access_profile(const std::string& zip_path) {
  const std::optional<std::string> archive =
      read_regular_file(text_path(zip_path), kMaxArchiveBytes);
  if (!archive || archive->size() < 22) return std::nullopt;
  const std::string_view zip = *archive;
  // The end record is last but for a comment of at most 65535 bytes.
  std::size_t end = zip.size() - 22;
  const std::size_t lowest = end > 65535 ? end - 65535 : 0;
  while (field(zip, end, 4) != kEndSignature) {
    if (end == lowest) return std::nullopt;
    --end;
  }
  const std::uint32_t entries = field(zip, end + 10, 2);
  std::size_t entry = field(zip, end + 16, 4);
  for (std::uint32_t i = 0; i < entries; ++i) {
    if (field(zip, entry, 4) != kEntrySignature) return std::nullopt;
    const std::size_t name_size = field(zip, entry + 28, 2);
    if (entry + 46 + name_size > zip.size()) return std::nullopt;
    const std::string_view name = zip.substr(entry + 46, name_size);
    if (name.ends_with(kProfileSuffix)) {
      const std::optional<std::string> content = entry_content(zip, entry);
      if (!content) return std::nullopt;
      return normalize_line_ends(decode_utf8_lossy(*content));
    }
    entry += 46 + name_size + field(zip, entry + 30, 2) + field(zip, entry + 32, 2);
  }
  return std::nullopt;
}
