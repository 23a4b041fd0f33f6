#include "core/clock.h"

#include <windows.h>

#include "core/win32.h"

namespace {

// The name Windows gives the zone's standard or daylight time, in UTF-8 (the
// C runtime's _tzname is in the ANSI code page).
std::string zone_name(bool daylight) {
  TIME_ZONE_INFORMATION zone{};
  if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return "";
  const wchar_t* name = daylight ? zone.DaylightName : zone.StandardName;
  return narrow(std::wstring_view(name, wcsnlen(name, 32)));
}

// Local fields of `seconds` with the offset they stand at: the fields read
// as UTC, less the moment itself.
LocalTime described(std::time_t seconds, const std::tm& fields) {
  LocalTime local;
  local.fields = fields;
  std::tm copy = fields;
  local.utc_offset_seconds = static_cast<long>(_mkgmtime(&copy) - seconds);
  local.zone_name = zone_name(fields.tm_isdst > 0);
  return local;
}

}  // namespace

std::tm utc_fields(std::time_t seconds) {
  std::tm utc{};
  gmtime_s(&utc, &seconds);
  return utc;
}

std::time_t utc_seconds(const std::tm& utc) {
  std::tm copy = utc;
  return _mkgmtime(&copy);
}

LocalTime local_time(std::time_t seconds) {
  std::tm fields{};
  localtime_s(&fields, &seconds);
  return described(seconds, fields);
}

std::optional<LocalTime> local_time_of(const std::tm& fields) {
  std::tm copy = fields;
  copy.tm_isdst = -1;
  const std::time_t seconds = mktime(&copy);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return described(seconds, copy);
}
