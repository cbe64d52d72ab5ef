#include "base/c_text.h"

namespace zeb {

void UpperCaseAscii(std::string& text) {
  for (char& c : text) c = AsciiUpper(c);
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

std::int32_t ParseDecimal(std::string_view word) {
  std::size_t at = 0;
  while (at < word.size() && IsCSpace(word[at])) ++at;
  bool negative = false;
  if (at < word.size() && (word[at] == '+' || word[at] == '-')) {
    negative = word[at] == '-';
    ++at;
  }
  std::uint32_t value = 0;
  for (; at < word.size() && word[at] >= '0' && word[at] <= '9'; ++at) {
    value = value * 10u + static_cast<std::uint32_t>(word[at] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

}  // namespace zeb
