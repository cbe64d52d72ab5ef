// Text that came from files, names and arguments, made safe to print on an
// operator's terminal: nothing in it can move the cursor, retitle the
// window, clear the screen or start an escape sequence.
#ifndef ZEB_BASE_ESCAPE_H_
#define ZEB_BASE_ESCAPE_H_

#include <string>
#include <string_view>

namespace zeb {

// `text`, arbitrary bytes (usually a UTF-8 path), with every byte a terminal
// could act on written as \xHH (two lower-case hex digits): the C0 controls
// 0x00 to 0x1F and DEL 0x7F; both bytes of each UTF-8 encoded C1 control
// (U+0080 to U+009F, C2 80 to C2 9F); and each byte that is not part of a
// well-formed UTF-8 sequence (a lone 0x9B, which an 8-bit terminal takes
// for CSI, a truncated sequence, an overlong or a surrogate encoding, a code
// point above U+10FFFF). Everything else, the backslash included, is kept as
// it is, so a path such as C:\BBS\ZEB.CF prints unchanged.
std::string EscapeForTerminal(std::string_view text);

// EscapeForTerminal, except that a backslash becomes \\: the original bytes
// can always be read back from the result.
std::string EscapeControls(std::string_view utf8);
// EscapeControls(utf8) appended to *out.
void AppendEscapedControls(std::string_view utf8, std::string* out);

}  // namespace zeb

#endif  // ZEB_BASE_ESCAPE_H_
