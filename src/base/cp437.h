// Code page 437, the character set of the board's screens and of the door
// names in the log, as Unicode.
#ifndef ZEB_BASE_CP437_H_
#define ZEB_BASE_CP437_H_

#include <string>
#include <string_view>

namespace zeb {

// Code page 437 text as UTF-8. Bytes below 128 are ASCII (control bytes stay
// control characters); the others map one to one, so the text converts back.
// None of them becomes a C1 control: the lowest code point they map to is
// U+00A0.
std::string Cp437ToUtf8(std::string_view text);
// Cp437ToUtf8(text) appended to *out.
void AppendCp437AsUtf8(std::string_view text, std::string* out);

}  // namespace zeb

#endif  // ZEB_BASE_CP437_H_
