// The static file resolution on any name after "/static/": whatever it
// resolves is a regular file inside PUBLIC_DIR once every symbolic link is
// followed, never the secret beside it, and a plain name of a file that is
// there (in any percent-encoding) is found.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "host/router.h"
#include "host/static_files.h"
#include "tool_output.h"

namespace {

namespace fs = std::filesystem;

struct Tree {
  fs::path base;
  fs::path public_dir;
  fs::path secret;
};

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

// base/secret beside base/public, which holds plain files, a directory, and
// symbolic links that lead inside and outside. Made once, removed at exit.
const Tree& tree() {
  static const Tree made = [] {
    std::string pattern = (fs::temp_directory_path() / "static-fuzz.XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    Tree t{fs::canonical(pattern), {}, {}};
    t.public_dir = t.base / "public";
    t.secret = t.base / ".env";
    fs::create_directories(t.public_dir / "js" / "deep");
    write_file(t.secret, "SERVER_PASSWORD=secret\n");
    write_file(t.public_dir / "index.html", "<html>");
    write_file(t.public_dir / "js" / "app.js", "app");
    write_file(t.public_dir / "js" / "deep" / "a b.css", "css");
    write_file(t.public_dir / "\xd1\x84.txt", "f");
    fs::create_symlink("../.env", t.public_dir / "env-link");
    fs::create_symlink(t.base, t.public_dir / "up");
    fs::create_symlink("js/app.js", t.public_dir / "app-link.js");
    std::atexit([] { fs::remove_all(tree().base); });
    return t;
  }();
  return made;
}

bool is_inside(const fs::path& root, const fs::path& file) {
  const std::string prefix = root.string() + "/";
  return file.string().starts_with(prefix);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Tree& t = tree();
  const std::string_view name = as_bytes(data, size);
  const std::optional<StaticFile> opened = open_static_file(t.public_dir, name);
  const std::optional<fs::path> file =
      opened ? std::optional<fs::path>(opened->real_path()) : std::nullopt;

  if (file) {
    FUZZ_CHECK(fs::is_regular_file(*file));
    const fs::path real = fs::canonical(*file);
    FUZZ_CHECK(is_inside(t.public_dir, real));
    FUZZ_CHECK(real != t.secret);
  }

  const std::optional<std::string> decoded = percent_decode(name);
  for (const char* known :
       {"index.html", "js/app.js", "js/deep/a b.css", "\xd1\x84.txt", "app-link.js"}) {
    if (decoded == known) FUZZ_CHECK(file && fs::equivalent(*file, t.public_dir / known));
  }
  return 0;
}
