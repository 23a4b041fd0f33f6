// The credential file on any old content and any new password: the input is
// the old file's bytes, a NUL byte, then the password. Reading never fails; a
// password that can be stored reads back unchanged after the save, whatever
// stood in the file before, in a file of unique key=value lines with mode 0600
// and nothing left beside it; from the second save on, saving changes
// nothing; a password that
// cannot be stored is refused without touching the file.

#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

#include "access/credential_file.h"
#include "bridge/output.h"
#include "core/settings.h"
#include "fuzz_check.h"
#include "tool_output.h"

namespace {

namespace fs = std::filesystem;

// One base directory for the whole run, removed when the process exits.
const fs::path& base_dir() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "credential-fuzz.XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    std::atexit([] { fs::remove_all(base_dir()); });
    return fs::path(pattern);
  }();
  return dir;
}

std::string read_env() {
  std::ifstream in(ENV_FILE, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_env(std::string_view bytes) {
  std::ofstream out(ENV_FILE, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void check_saved_file(const std::string& text) {
  FUZZ_CHECK(!text.empty() && text.back() == '\n');
  std::set<std::string> keys;
  std::size_t server_entries = 0;
  const auto file_lines = lines(std::string_view(text).substr(0, text.size() - 1));
  for (std::string_view line : file_lines) {
    const std::size_t equals = line.find('=');
    FUZZ_CHECK(equals != std::string_view::npos);
    FUZZ_CHECK(line.find('\r') == std::string_view::npos);
    FUZZ_CHECK(keys.insert(std::string(line.substr(0, equals))).second);
    if (line.substr(0, equals) == "SERVER_PASSWORD") ++server_entries;
  }
  FUZZ_CHECK(server_entries == 1);

  struct stat info;
  FUZZ_CHECK(::stat(ENV_FILE.c_str(), &info) == 0);
  FUZZ_CHECK((info.st_mode & 0777) == 0600);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(base_dir())) ++files;
  FUZZ_CHECK(files == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  set_base_dir(base_dir());
  const auto [old_content, password_bytes] = split_at_nul(as_bytes(data, size));
  const std::string password(password_bytes);

  fs::remove(ENV_FILE);
  FUZZ_CHECK(!load_server_password());
  write_env(old_content);
  const auto old_password = load_server_password();
  if (old_password) FUZZ_CHECK(!old_password->empty() && get_current_password() == *old_password);

  if (!can_store_password(password)) {
    bool refused = false;
    try {
      save_server_password(password);
    } catch (const std::invalid_argument&) {
      refused = true;
    }
    FUZZ_CHECK(refused);
    FUZZ_CHECK(read_env() == old_content);
    return 0;
  }

  save_server_password(password);
  const std::string saved = read_env();
  check_saved_file(saved);
  if (password.empty()) {
    FUZZ_CHECK(!load_server_password());
  } else {
    FUZZ_CHECK(load_server_password() == password);
  }

  // A line like " #K=v" is carried over once as the entry "#K" and dropped as
  // a comment by the next save; from the second save on nothing changes.
  save_server_password(password);
  const std::string resaved = read_env();
  check_saved_file(resaved);
  save_server_password(password);
  FUZZ_CHECK(read_env() == resaved);
  return 0;
}
