// The C library's text rules in the "C" locale, written out so that every
// layer reads words, numbers and letter case the same way and no result
// depends on the locale a board runs under.
#ifndef ZEB_BASE_C_TEXT_H_
#define ZEB_BASE_C_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace zeb {

// isspace() of the C locale: space, tab, LF, VT, FF and CR.
constexpr bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// toupper() and tolower() of the C locale: ASCII letters only; every other
// byte is kept.
constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `text` with its ASCII letters upper-cased in place.
void UpperCaseAscii(std::string& text);

// True when `a` and `b` have the same length and agree byte for byte once
// ASCII letters are put in one case.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Reads a decimal number as the C library's atoi does, without its undefined
// overflow: leading white space, an optional sign, then digits up to the first
// other byte; the value wraps modulo 2^32. No digits read as 0.
std::int32_t ParseDecimal(std::string_view word);

}  // namespace zeb

#endif  // ZEB_BASE_C_TEXT_H_
