#pragma once

#include <ctime>
#include <optional>
#include <string>

// Calendar conversions whose system calls differ between platforms. The
// process's time zone is the system's (TZ on POSIX, the control panel's on
// Windows). Thread-safe.

// A moment in the local time zone: its fields, its offset east of UTC and
// the zone's name ("MSK", "Russian Standard Time"; may be empty).
struct LocalTime {
  std::tm fields{};
  long utc_offset_seconds = 0;
  std::string zone_name;
};

// The UTC calendar fields of `seconds` (Unix time).
std::tm utc_fields(std::time_t seconds);

// Unix time of UTC calendar fields (tm_isdst ignored); fields out of their
// range carry over as timegm does.
std::time_t utc_seconds(const std::tm& utc);

// The local calendar fields of `seconds`.
LocalTime local_time(std::time_t seconds);

// The moment that local calendar fields name, daylight saving time found by
// the system, with its fields carried over into range; nullopt when the
// system cannot represent it.
std::optional<LocalTime> local_time_of(const std::tm& fields);
