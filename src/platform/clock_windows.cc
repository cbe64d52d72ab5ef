#include <climits>

#include "platform/clock.h"

namespace zeb {
namespace {

// The C runtime's 64-bit calls by their own names: time_t, and with it
// time() and localtime_s(), is 32 bits in a 32-bit build (mingw-w64 sets
// _USE_32BIT_TIME_T there), which ends on 19 January 2038. Switching time_t
// itself over would not do: the threads library and libstdc++ are built
// with the 32-bit one, and a struct timespec of the other size passed to
// them (std::this_thread::sleep_for does) is misread.
//
// Even those refuse a time before 1970 or after 3000, which a damaged
// history record can hold. The calendar repeats every 400 years, weekdays
// included, and the runtime applies one set of zone rules to every year, so
// such a time is moved by whole cycles into 2000-2399, broken down there,
// and its year moved back: what a POSIX system shows for it in UTC, or in a
// zone of fixed rules.
constexpr std::int64_t kCycleSeconds = 146097 * std::int64_t{86400};  // 400 years
constexpr std::int64_t kYear2000 = 946684800;
constexpr std::int64_t kLastSecond = 32503679999;  // 2999-12-31 23:59:59 UTC, within any zone's reach

template <typename Call>
bool BrokenDown(std::int64_t seconds, std::tm* parts, Call call) {
  std::int64_t cycles = 0;
  if (seconds < 0 || seconds > kLastSecond) {
    cycles = seconds / kCycleSeconds;
    seconds %= kCycleSeconds;
    if (seconds < kYear2000) {
      seconds += kCycleSeconds;
      --cycles;
    }
  }
  const __time64_t t = seconds;
  if (call(parts, &t) != 0) return false;
  const std::int64_t year = parts->tm_year + cycles * 400;
  if (year < INT_MIN || year > INT_MAX) return false;
  parts->tm_year = static_cast<int>(year);
  return true;
}

}  // namespace

std::int64_t CalendarSeconds() { return static_cast<std::int64_t>(::_time64(nullptr)); }

bool SystemLocalTime(std::int64_t seconds, std::tm* parts) {
  return BrokenDown(seconds, parts, [](std::tm* out, const __time64_t* t) { return ::_localtime64_s(out, t); });
}

bool SystemUtcTime(std::int64_t seconds, std::tm* parts) {
  return BrokenDown(seconds, parts, [](std::tm* out, const __time64_t* t) { return ::_gmtime64_s(out, t); });
}

}  // namespace zeb
