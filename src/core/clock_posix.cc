#include "core/clock.h"

std::tm utc_fields(std::time_t seconds) {
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  return utc;
}

std::time_t utc_seconds(const std::tm& utc) {
  std::tm copy = utc;
  return ::timegm(&copy);
}

LocalTime local_time(std::time_t seconds) {
  LocalTime local;
  ::localtime_r(&seconds, &local.fields);
  local.utc_offset_seconds = local.fields.tm_gmtoff;
  local.zone_name = local.fields.tm_zone ? local.fields.tm_zone : "";
  return local;
}

std::optional<LocalTime> local_time_of(const std::tm& fields) {
  LocalTime local;
  local.fields = fields;
  local.fields.tm_isdst = -1;
  if (::mktime(&local.fields) == static_cast<std::time_t>(-1)) return std::nullopt;
  local.utc_offset_seconds = local.fields.tm_gmtoff;
  local.zone_name = local.fields.tm_zone ? local.fields.tm_zone : "";
  return local;
}
