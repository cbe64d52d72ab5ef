// Sets the C runtime's time zone for the rest of a test, as TZ gives it to
// a run: local dates and the reports' local days follow it.
#ifndef ZEB_TESTS_SUPPORT_TIME_ZONE_H_
#define ZEB_TESTS_SUPPORT_TIME_ZONE_H_

#include <cstdlib>
#include <ctime>

namespace zeb::testing {

inline bool SetTimeZone(const char* zone) {
#ifdef _WIN32
  const bool set = ::_putenv_s("TZ", zone) == 0;
  ::_tzset();
#else
  const bool set = ::setenv("TZ", zone, 1) == 0;
  ::tzset();
#endif
  return set;
}

}  // namespace zeb::testing

#endif  // ZEB_TESTS_SUPPORT_TIME_ZONE_H_
