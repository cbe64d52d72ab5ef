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

// Calendar time: whole seconds since 1970-01-01 00:00 UTC.
std::int64_t CalendarSeconds();

// The local calendar date at `seconds`.
LocalDate LocalDateAt(std::int64_t seconds);

// The system's broken-down local time at `t` (clock_posix.cc,
// clock_windows.cc); false when it has none.
bool SystemLocalTime(std::time_t t, std::tm* parts);

}  // namespace zeb

#endif  // ZEB_PLATFORM_CLOCK_H_
