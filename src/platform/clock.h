#ifndef ZEB_PLATFORM_CLOCK_H_
#define ZEB_PLATFORM_CLOCK_H_

#include <cstdint>
#include <ctime>

namespace zeb {

struct LocalDate {
  int year = 1970;  // four digits
  int month = 1;    // 1-12
  int day = 1;      // 1-31
};

// Calendar time: whole seconds since 1970-01-01 00:00 UTC (clock_posix.cc,
// clock_windows.cc).
std::int64_t CalendarSeconds();

LocalDate LocalDateAt(std::int64_t seconds);

// The system's broken-down local time and UTC at `seconds` (clock_posix.cc,
// clock_windows.cc); false when it has none. The seconds are 64 bits
// wherever the C runtime's time_t is not: a 32-bit Windows build's ends on
// 19 January 2038.
bool SystemLocalTime(std::int64_t seconds, std::tm* parts);
bool SystemUtcTime(std::int64_t seconds, std::tm* parts);

}  // namespace zeb

#endif  // ZEB_PLATFORM_CLOCK_H_
