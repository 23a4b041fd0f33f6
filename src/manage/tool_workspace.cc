#include "manage/tool_workspace.h"

#include <cstdint>
#include <system_error>

#include "access/admin_run.h"
#include "bridge/output.h"
#include "core/api_error.h"
#include "core/files.h"
#include "core/text.h"
#include "manage/tool_failure.h"

namespace {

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

CommandResult ToolWorkspace::run(std::string_view script, std::chrono::seconds timeout) const {
  return run_as_admin_in(path_text(path_), script, timeout);
}

std::vector<CommandSection> split_command_sections(const CommandResult& result) {
  std::vector<CommandSection> sections;
  for (const CommandOutput& output : result.commands)
    sections.push_back({std::string(trim(output.line)), output.text});
  return sections;
}

std::string section_output(const std::vector<CommandSection>& sections, std::string_view command) {
  const std::string wanted = to_lower(command);
  for (const CommandSection& section : sections)
    if (to_lower(section.command) == wanted) return section.output;
  return "";
}

std::uint64_t printed_count(std::string_view text) {
  text = trim(text);
  std::uint64_t value = 0;
  bool any = false;
  for (char c : text) {
    if (c == ',') continue;
    if (c < '0' || c > '9') break;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
    any = true;
  }
  return any ? value : 0;
}

std::vector<CommandSection> read_sections(std::string_view script) {
  CommandResult result = run_as_admin(script);
  if (result.code != 0 || !command_completed(result)) throw tool_failure(result, {});
  return split_command_sections(result);
}
