#include "manage/tool_reading.h"

#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>

#include "access/admin_run.h"
#include "bridge/output.h"
#include "core/clock.h"
#include "core/text.h"
#include "manage/change_run.h"

namespace {

bool parse_fixed(std::string_view text, int& year, int& month, int& day, int& hour, int& minute,
                 int& second) {
  std::string t(text);
  char tail = 0;
  if (std::sscanf(t.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute,
                  &second, &tail) == 6)
    return true;
  char weekday[4] = {};
  return std::sscanf(t.c_str(), "%4d-%2d-%2d (%3[A-Za-z]) %2d:%2d:%2d%c", &year, &month, &day,
                     weekday, &hour, &minute, &second, &tail) == 7;
}

std::string offset_text(long seconds) {
  char sign = seconds < 0 ? '-' : '+';
  if (seconds < 0) seconds = -seconds;
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%c%02ld:%02ld", sign, seconds / 3600, seconds / 60 % 60);
  return buffer;
}

}  // namespace

std::vector<ToolSection> split_sections(const CommandResult& result) {
  std::vector<ToolSection> sections;
  for (const CommandOutput& output : result.commands)
    sections.push_back(
        {output.name, output.text, output.text.find(kSuccessMarker) != std::string::npos});
  return sections;
}

const ToolSection* find_section(const std::vector<ToolSection>& sections,
                                std::string_view command) {
  for (const ToolSection& section : sections)
    if (section.command == command) return &section;
  return nullptr;
}

std::string text_of(const Json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Json number_of(const Json& record, const char* key) {
  std::optional<std::uint64_t> number = tool_number(text_of(record, key));
  return number ? Json(*number) : Json(nullptr);
}

std::uint64_t count_of(const Json& record, const char* key) {
  return tool_number(text_of(record, key)).value_or(0);
}

std::optional<std::string> tool_time(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!parse_fixed(trim(text), year, month, day, hour, minute, second)) return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  struct tm local {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  const std::optional<LocalTime> moment = local_time_of(local);
  if (!moment) return std::nullopt;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour,
                minute, second);
  return std::string(buffer) + offset_text(moment->utc_offset_seconds);
}

Json tool_time_json(std::string_view text) {
  std::optional<std::string> time = tool_time(text);
  return time ? Json(*time) : Json(nullptr);
}

Json server_time_zone() {
  const LocalTime local = local_time(std::time(nullptr));
  return {{"name", local.zone_name}, {"utc_offset", offset_text(local.utc_offset_seconds)}};
}

std::vector<ToolSection> run_checked(std::string_view script, const Subject& subject) {
  CommandResult result = run_as_admin(script_lines(std::string(script)));
  if (result.code == -1) throw tool_failure(result, subject);
  std::vector<ToolSection> sections = split_sections(result);
  std::size_t commands = 0;
  for (std::string_view line : lines(script))
    if (!trim(line).empty()) ++commands;
  bool every_completed = sections.size() >= commands;
  for (const ToolSection& section : sections)
    every_completed = every_completed && section.completed;
  if (!every_completed) throw tool_failure(result, subject);
  return sections;
}

CommandResult run_each_on_hub(const std::string& hub, const std::vector<std::string>& commands) {
  CommandResult all;
  run_together_as_admin([&](const std::function<CommandResult(std::string_view)>& run) {
    bool first = true;
    for (const std::string& command : commands) {
      CommandResult one = run(hub_script(hub, command));
      if (one.code == -1 || one.commands.empty()) {
        // No part of a reading that could not be made (or that never signed
        // in) stands for the whole.
        all = std::move(one);
        return;
      }
      all.code = one.code;
      all.stderr_text += one.stderr_text;
      const bool selected = !one.commands.empty() && one.commands.front().code == 0;
      for (std::size_t i = first ? 0 : 1; i < one.commands.size(); ++i) {
        all.stdout_text += one.commands[i].text;
        all.commands.push_back(std::move(one.commands[i]));
      }
      first = false;
      if (!selected) break;
    }
  });
  return all;
}

std::string script_lines(std::string script) {
  while (script.ends_with('\n')) script.pop_back();
  return script;
}
