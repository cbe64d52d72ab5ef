#ifndef ZEB_PLATFORM_SYSTEM_ERROR_H_
#define ZEB_PLATFORM_SYSTEM_ERROR_H_

#include <string>

#include "base/status.h"

namespace zeb {

// A failed system call as a Status, for the files that make the calls.
// `error` is the system's number for the failure: errno on POSIX systems,
// GetLastError() on Windows.

// The system's own words for `error`.
std::string SystemMessage(unsigned long error);

// "<action>: <the system's words>", with the code a caller can act on (no
// room, not found).
Status OsError(const std::string& action, unsigned long error);
Status OsError(const char* action, const std::string& path, unsigned long error);

}  // namespace zeb

#endif  // ZEB_PLATFORM_SYSTEM_ERROR_H_
