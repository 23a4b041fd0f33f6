/*
 * Turns the texts of the tool's records into strings, counters and times. Lookups end in an empty
 * string, null or 0 when a key is missing, so callers can read a record without checking it first.
 * Times in either printed layout go through one parser, after which one path adds a UTC offset for
 * display and the other counts seconds for comparison.
 */
#include "manage/tool_reading.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "bridge/output.h"
#include "core/clock.h"
#include "core/text.h"

namespace {

// The closing %c catches anything after the seconds: a clean time fills exactly 6 fields, or 7
// with the weekday, and one more means trailing text. Ranges are not checked here, and a failed
// parse may leave some of the outputs written.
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

// The sign is taken off first so that the division works on a positive number: -12600 gives "-", 3
// hours and 30 minutes, "-03:30".
std::string offset_text(long seconds) {
  char sign = seconds < 0 ? '-' : '+';
  if (seconds < 0) seconds = -seconds;
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%c%02ld:%02ld", sign, seconds / 3600, seconds / 60 % 60);
  return buffer;
}

}  // namespace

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
  // The offset is asked for the parsed moment, not for now, so in a zone with summer time a
  // January and a July date get different offsets.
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

std::optional<long long> tool_clock_seconds(std::string_view text) {
  text = trim(text);
  // parse_fixed refuses trailing text, so ".259" has to go first. A dot with no digits after it
  // stays and makes the parse fail.
  if (const std::size_t dot = text.rfind('.');
      dot != std::string_view::npos && dot + 1 < text.size() && all_digits(text.substr(dot + 1)))
    text = text.substr(0, dot);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!parse_fixed(text, year, month, day, hour, minute, second)) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<long long>(utc_seconds(tm));
}

Json server_time_zone() {
  const LocalTime local = local_time(std::time(nullptr));
  return {{"name", local.zone_name}, {"utc_offset", offset_text(local.utc_offset_seconds)}};
}
