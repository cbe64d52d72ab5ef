// The date a run stores, on the real clock, in the time zone TZ names: the
// program as built (static on Linux) reads the zone's rules itself, no
// preloaded library involved.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "support/zeb_fixture.h"

namespace zeb::testing {
namespace {

using TimeZoneTest = ZebTest;

// "M/D/Y" with the year counted from 1900, of the moment `seconds` in a
// zone `offset_hours` east of UTC.
std::string DateTextAt(std::time_t seconds, int offset_hours) {
  const std::time_t local = seconds + static_cast<std::time_t>(offset_hours) * 3600;
  std::tm parts{};
  gmtime_r(&local, &parts);
  return std::to_string(parts.tm_mon + 1) + "/" + std::to_string(parts.tm_mday) + "/" +
         std::to_string(parts.tm_year);
}

TEST_F(TimeZoneTest, InStoresTodayInTheZoneOfTheRun) {
  // Fourteen hours east and twelve west of UTC: at every moment at least one
  // of them has another date than UTC, so a program that ignored TZ fails.
  struct Zone {
    const char* tz;
    int offset_hours;
    bool from_file;  // a zone of the system's time-zone database
  } const zones[] = {
      {"XYZ-14", 14, false},
      {"XYZ+12", -12, false},
      {"Pacific/Kiritimati", 14, true},
      {"Etc/GMT+12", -12, true},
  };
  for (const Zone& zone : zones) {
    SCOPED_TRACE(zone.tz);
    if (zone.from_file && !std::filesystem::exists(std::string("/usr/share/zoneinfo/") + zone.tz)) continue;
    Renew();
    ZebRun run;
    run.args = {"Chess", "IN"};
    run.extra_environment["TZ"] = zone.tz;
    const std::time_t before = std::time(nullptr);
    ExpectRun(Run(run), 0, "");
    const std::time_t after = std::time(nullptr);

    const std::string log = ReadFile("ZEB.CFL");
    ASSERT_EQ(log.size(), 41u);
    const std::string stored = log.substr(32, log.find('\0', 32) - 32);
    const std::string expected = DateTextAt(before, zone.offset_hours);
    // A run that crosses midnight may store either date.
    if (stored != expected) {
      EXPECT_EQ(stored, DateTextAt(after, zone.offset_hours));
    }
  }
}

}  // namespace
}  // namespace zeb::testing
