// The local dates that become the log's date field, and the UTC times the
// log's reader shows, past the end of 32-bit time (19 January 2038) in every
// build: the 32-bit Windows one, whose C runtime's time_t ends there,
// included.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "doorlog/door_record.h"
#include "../support/time_zone.h"

namespace zeb {
namespace {

void SetTimeZone(const char* zone) { ASSERT_TRUE(testing::SetTimeZone(zone)); }

TEST(ClockTest, LocalDatesGoOnPast2038) {
  struct Case {
    const char* zone;
    std::int64_t seconds;
    const char* date_text;  // as the log's last_used field stores it
  } const cases[] = {
      {"UTC0", 2147483647, "1/19/138"},   // 2038-01-19 03:14:07, the last second of 32-bit time
      {"UTC0", 2147483648, "1/19/138"},   // the second after
      {"UTC0", 2214129600, "2/29/140"},   // 2040-02-29 12:00:00
      {"UTC0", 4294967296, "2/7/206"},    // 2106-02-07 06:28:16, past unsigned 32-bit time
      {"UTC0", 32503679999, "12/31/1099"},  // 2999-12-31 23:59:59
      {"EST5", 2208999600, "12/31/139"},  // 2040-01-01 03:00:00 UTC, still 2039 five hours west
      // Before 1970 and after 3000, where a damaged usage-history record's
      // time can lie, and which Windows' C runtime does not reach itself.
      {"UTC0", -1, "12/31/69"},                 // 1969-12-31 23:59:59
      {"EST5", 0, "12/31/69"},                  // 1970-01-01 00:00:00 UTC, still 1969 five hours west
      {"UTC0", -9000000000, "10/19/-216"},      // 1684-10-19 08:00:00
      {"UTC0", -62135596800, "1/1/-1899"},      // 0001-01-01 00:00:00
      {"EST5", -62135596800, "12/31/-1900"},    // the year 0 five hours west
      {"UTC0", 100000000000, "11/16/3238"},     // 5138-11-16 09:46:40
      {"EST5", 253402300800, "12/31/8099"},     // 10000-01-01 00:00:00 UTC
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.seconds));
    SetTimeZone(c.zone);
    const LocalDate date = LocalDateAt(c.seconds);
    EXPECT_EQ(DateText(date.year, date.month, date.day), c.date_text);
  }
  SetTimeZone("UTC0");
}

TEST(ClockTest, UtcTimesGoOnPast2038) {
  // The zone of the run does not matter.
  SetTimeZone("EST5");
  struct Case {
    std::int64_t seconds;
    const char* shown;
  } const cases[] = {
      {0, "1970-01-01 00:00:00"},
      {2147483647, "2038-01-19 03:14:07"},
      {2147483648, "2038-01-19 03:14:08"},
      {4294967295, "2106-02-07 06:28:15"},
      {32503679999, "2999-12-31 23:59:59"},
      {-1, "1969-12-31 23:59:59"},
      {-9000000000, "1684-10-19 08:00:00"},
      {100000000000, "5138-11-16 09:46:40"},
      {253402300799, "9999-12-31 23:59:59"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    std::tm parts{};
    ASSERT_TRUE(SystemUtcTime(c.seconds, &parts));
    char text[32];
    ASSERT_GT(std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts), 0u);
    EXPECT_STREQ(text, c.shown);
  }
  // A year that a struct tm cannot hold has no broken-down time.
  std::tm parts{};
  EXPECT_FALSE(SystemUtcTime(INT64_MAX, &parts));
  EXPECT_FALSE(SystemUtcTime(INT64_MIN, &parts));
  EXPECT_FALSE(SystemLocalTime(INT64_MAX, &parts));
  SetTimeZone("UTC0");
}

}  // namespace
}  // namespace zeb
