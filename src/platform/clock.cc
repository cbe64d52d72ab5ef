#include "platform/clock.h"

namespace zeb {

LocalDate LocalDateAt(std::int64_t seconds) {
  std::tm parts{};
  LocalDate date;
  if (!SystemLocalTime(seconds, &parts)) return date;
  date.year = parts.tm_year + 1900;
  date.month = parts.tm_mon + 1;
  date.day = parts.tm_mday;
  return date;
}

}  // namespace zeb
