#ifndef ZEB_PLATFORM_CONSOLE_H_
#define ZEB_PLATFORM_CONSOLE_H_

#include <string_view>

namespace zeb {

// Writes `text` to the operator's console (standard error), byte for byte and
// unbuffered; standard output is never used. Failures are ignored: there is
// nowhere left to report them.
void WriteConsole(std::string_view text);

// Writes `text` to standard output byte for byte, with no line-end
// translation. Returns false when it could not all be written.
bool WriteStandardOutput(std::string_view text);

}  // namespace zeb

#endif  // ZEB_PLATFORM_CONSOLE_H_
