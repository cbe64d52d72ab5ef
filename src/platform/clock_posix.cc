#include "platform/clock.h"

namespace zeb {

std::int64_t CalendarSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

bool SystemLocalTime(std::int64_t seconds, std::tm* parts) {
  const auto t = static_cast<std::time_t>(seconds);
  return ::localtime_r(&t, parts) != nullptr;
}

bool SystemUtcTime(std::int64_t seconds, std::tm* parts) {
  const auto t = static_cast<std::time_t>(seconds);
  return ::gmtime_r(&t, parts) != nullptr;
}

}  // namespace zeb
