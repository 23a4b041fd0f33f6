#include "host/static_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>

#include "host/router.h"

namespace fs = std::filesystem;

namespace {

// Each segment must name an entry of the directory before it: nothing that
// the path library would read as a root, a parent or the directory itself.
bool is_plain_relative(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos)
    return false;
  for (;;) {
    std::size_t slash = name.find('/');
    std::string_view segment = name.substr(0, slash);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    name.remove_prefix(slash + 1);
  }
}

bool lies_inside(const fs::path& root, const fs::path& file) {
  auto [root_end, file_rest] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  return root_end == root.end() && file_rest != file.end();
}

}  // namespace

std::optional<fs::path> resolve_static_file(const fs::path& public_dir,
                                            std::string_view encoded_name) {
  std::optional<std::string> name = percent_decode(encoded_name);
  if (!name || !is_plain_relative(*name)) return std::nullopt;

  std::error_code error;
  fs::path root = fs::canonical(public_dir, error);
  if (error) return std::nullopt;
  fs::path file = fs::canonical(root / *name, error);
  if (error || !lies_inside(root, file) || !fs::is_regular_file(file, error)) return std::nullopt;
  return file;
}

std::string_view content_type_for(const fs::path& file) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".webmanifest", "application/manifest+json"},
  }};
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [known, type] : kTypes)
    if (known == extension) return type;
  return "application/octet-stream";
}

std::optional<std::string> read_whole_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(content).str();
}
