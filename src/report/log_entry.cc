#include "report/log_entry.h"

#include <ctime>

#include "base/cp437.h"
#include "base/escape.h"
#include "platform/clock.h"

namespace zeb {

void AppendShown(std::string_view cp437, std::string* out) {
  // A byte of 128 or more becomes a character that EscapeControls keeps as
  // it is (none is a C1 control), so only the ASCII stretches go through it.
  std::size_t at = 0;
  while (at < cp437.size()) {
    std::size_t end = at;
    while (end < cp437.size() && static_cast<unsigned char>(cp437[end]) < 0x80) ++end;
    AppendEscapedControls(cp437.substr(at, end - at), out);
    for (at = end; end < cp437.size() && static_cast<unsigned char>(cp437[end]) >= 0x80;) ++end;
    AppendCp437AsUtf8(cp437.substr(at, end - at), out);
    at = end;
  }
}

// The field holds the clock modulo 2^32 (door_record.h): read as unsigned
// it is the moment itself from 1970 to 2106, where the signed reading would
// put every visit opened after 19 January 2038 in 1901 (and the Windows C
// runtime shows no time before 1970 at all).
void AppendUtcTime(std::int32_t start_time, std::string* out) {
  std::tm parts{};
  if (!SystemUtcTime(static_cast<std::uint32_t>(start_time), &parts)) {
    *out += '?';
    return;
  }
  char text[32];
  out->append(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts));
}

// A name or date, code page 437, as a JSON string of UTF-8.
void AppendJsonString(std::string_view cp437, std::string* out) {
  constexpr char kDigits[] = "0123456789abcdef";
  *out += '"';
  for (std::size_t at = 0; at < cp437.size(); ++at) {
    const char c = cp437[at];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      *out += '\\';
      *out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      *out += "\\u00";
      *out += kDigits[byte >> 4];
      *out += kDigits[byte & 0x0F];
    } else if (byte < 0x80) {
      *out += c;
    } else {
      AppendCp437AsUtf8(cp437.substr(at, 1), out);
    }
  }
  *out += '"';
}

// A name or date, code page 437, as a CSV field of its shown text. The shown
// text holds no CR or LF (they are escaped), and a comma or a quote only
// where the name has one.
void AppendCsvField(std::string_view cp437, std::string* out, bool for_spreadsheet) {
  // The shown text begins with the name's first byte whenever that is one
  // of these: they are ASCII and never escaped.
  const bool formula = for_spreadsheet && !cp437.empty() && std::string_view("=+-@").find(cp437[0]) != std::string_view::npos;
  const bool quoted = cp437.find_first_of(",\"") != std::string_view::npos;
  if (quoted) *out += '"';
  if (formula) *out += '\'';
  if (!quoted) return AppendShown(cp437, out);
  for (std::size_t at = 0;;) {
    const std::size_t quote = cp437.find('"', at);
    AppendShown(cp437.substr(at, quote - at), out);  // to the end when there is no quote
    if (quote == std::string_view::npos) break;
    *out += "\"\"";
    at = quote + 1;
  }
  *out += '"';
}

// The shown text of a name or date, padded by characters, not bytes: a
// converted name may hold multibyte characters. Longer text is kept whole.
void AppendPadded(std::string_view cp437, std::size_t width, std::string* out) {
  const std::size_t start = out->size();
  AppendShown(cp437, out);
  std::size_t columns = 0;
  for (std::size_t at = start; at < out->size(); ++at) columns += (static_cast<unsigned char>((*out)[at]) & 0xC0) != 0x80;
  if (columns < width) out->append(width - columns, ' ');
}

}  // namespace zeb
