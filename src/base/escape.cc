#include "base/escape.h"

#include <cstddef>

namespace zeb {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0
// when its first byte does not begin one (the ranges of the Unicode
// Standard's table of well-formed byte sequences).
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char second_low = 0x80, second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;   // shorter forms are overlong
    if (lead == 0xED) second_high = 0x9F;  // U+D800 and above are surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;   // overlong
    if (lead == 0xF4) second_high = 0x8F;  // above U+10FFFF
  } else {
    return 0;  // a continuation byte, C0, C1 or F5 and above
  }
  if (text.size() < length) return 0;
  if (byte(1) < second_low || byte(1) > second_high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

void AppendHexEscape(unsigned char byte, std::string& out) {
  constexpr char kDigits[] = "0123456789abcdef";
  out += '\\';
  out += 'x';
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

void AppendEscaped(std::string_view text, bool escape_backslash, std::string& out) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      if (byte == '\\' && escape_backslash) out += '\\';
      out += static_cast<char>(byte);
      ++at;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(text.substr(at));
    // C0 controls and DEL are sequences of one byte; the C1 controls are
    // C2 80 to C2 9F.
    const bool control =
        length == 1 || (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0);
    if (length == 0) {
      AppendHexEscape(byte, out);
      ++at;
    } else if (control) {
      for (std::size_t i = 0; i < length; ++i) AppendHexEscape(static_cast<unsigned char>(text[at + i]), out);
      at += length;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
}

std::string Escape(std::string_view text, bool escape_backslash) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(text, escape_backslash, out);
  return out;
}

}  // namespace

std::string EscapeForTerminal(std::string_view text) { return Escape(text, false); }

std::string EscapeControls(std::string_view utf8) { return Escape(utf8, true); }

void AppendEscapedControls(std::string_view utf8, std::string* out) { AppendEscaped(utf8, true, *out); }

}  // namespace zeb
