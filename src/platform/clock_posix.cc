#include "platform/clock.h"

namespace zeb {

bool SystemLocalTime(std::time_t t, std::tm* parts) { return ::localtime_r(&t, parts) != nullptr; }

}  // namespace zeb
