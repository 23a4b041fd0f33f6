#include "core/clock.h"

#include <gtest/gtest.h>

TEST(ClockTest, UtcFieldsAndSecondsAreInverses) {
  // 2024-02-29 23:59:59 UTC, a leap day, and the carry of a 61st minute.
  const std::time_t moment = 1709251199;
  const std::tm fields = utc_fields(moment);
  EXPECT_EQ(fields.tm_year, 124);
  EXPECT_EQ(fields.tm_mon, 1);
  EXPECT_EQ(fields.tm_mday, 29);
  EXPECT_EQ(fields.tm_hour, 23);
  EXPECT_EQ(utc_seconds(fields), moment);
  std::tm carried = fields;
  carried.tm_min = 60;
  EXPECT_EQ(utc_seconds(carried), moment + 60);
}

TEST(ClockTest, LocalTimeAndItsOffsetNameTheSameMoment) {
  const std::time_t moment = 1709251199;
  const LocalTime local = local_time(moment);
  EXPECT_EQ(utc_seconds(local.fields) - local.utc_offset_seconds, moment);
  const std::optional<LocalTime> back = local_time_of(local.fields);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->utc_offset_seconds, local.utc_offset_seconds);
  EXPECT_EQ(back->fields.tm_mday, local.fields.tm_mday);
}
