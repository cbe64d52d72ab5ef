#include "platform/clock.h"

namespace zeb {

bool SystemLocalTime(std::time_t t, std::tm* parts) { return ::localtime_s(parts, &t) == 0; }

}  // namespace zeb
