#include <ctime>

#include "platform/clock.h"

namespace zeb {

std::int64_t CalendarSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

LocalDate LocalDateAt(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  LocalDate date;
  if (::localtime_s(&parts, &t) != 0) return date;
  date.year = parts.tm_year + 1900;
  date.month = parts.tm_mon + 1;
  date.day = parts.tm_mday;
  return date;
}

}  // namespace zeb
