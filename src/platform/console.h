#ifndef ZEB_PLATFORM_CONSOLE_H_
#define ZEB_PLATFORM_CONSOLE_H_

#include <string_view>

namespace zeb {

// Writes `text` to the operator's console (standard error), byte for byte and
// unbuffered; standard output is never used. Failures are ignored: there is
// nowhere left to report them.
void WriteConsole(std::string_view text);

}  // namespace zeb

#endif  // ZEB_PLATFORM_CONSOLE_H_
