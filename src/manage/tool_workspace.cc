/*
 * Gives tool runs a private directory to exchange files through: callers put input files in, run a
 * script started there, and take the results out. Names are checked before they are joined to the
 * directory, so a file can only lie directly inside it, and the directory lives as long as the
 * object.
 */
#include "manage/tool_workspace.h"

#include <system_error>

#include "access/admin_run.h"
#include "bridge/output.h"
#include "core/api_error.h"
#include "core/files.h"
#include "core/text.h"

namespace {

// "." and ".." would name directories, a slash would lead out of this one, and a NUL would cut the
// name short in a system call.
bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

ToolWorkspace::ToolWorkspace() {
  std::error_code ignored;
  try {
    path_ = make_private_directory(std::filesystem::temp_directory_path(ignored) / "tarnwick-");
  } catch (const std::system_error&) {
    throw ApiError(500, "Не удалось создать временный каталог");
  }
}

ToolWorkspace::~ToolWorkspace() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ToolWorkspace::put(std::string_view name, std::string_view content) const {
  if (!is_plain_name(name)) throw ApiError(500, "Недопустимое имя файла");
  try {
    write_new_private_file(path_ / name, content);
  } catch (const std::system_error&) {
    throw ApiError(500, "Не удалось записать временный файл");
  }
}

std::optional<std::string> ToolWorkspace::take(std::string_view name, std::size_t max_bytes) const {
  if (!is_plain_name(name)) return std::nullopt;
  return read_regular_file(path_ / name, max_bytes);
}

std::optional<std::uint64_t> ToolWorkspace::file_size(std::string_view name) const {
  if (!is_plain_name(name)) return std::nullopt;
  std::error_code ec;
  const std::filesystem::path file = path_ / name;
  // symlink_status does not follow a link, so a link is not counted as a regular file even when it
  // points to one.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec)))
    return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) return std::nullopt;
  return size;
}

CommandResult ToolWorkspace::run(std::string_view script, std::chrono::seconds timeout) const {
  return run_as_admin_in(path_text(path_), script, timeout);
}
