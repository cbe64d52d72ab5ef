// Small helpers shared by the fuzz targets.
#ifndef ZEB_FUZZ_FUZZ_INPUT_H_
#define ZEB_FUZZ_FUZZ_INPUT_H_

#include <cstdlib>
#include <string_view>

namespace zeb::fuzz {

// A property that must hold for every input; libFuzzer reports the abort.
inline void Check(bool holds) {
  if (!holds) std::abort();
}

// Takes the bytes up to the next NUL (or the end) and steps past the NUL.
inline std::string_view TakeUpToNul(std::string_view& rest) {
  const std::size_t nul = rest.find('\0');
  const std::string_view part = rest.substr(0, nul);
  rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
  return part;
}

}  // namespace zeb::fuzz

#endif  // ZEB_FUZZ_FUZZ_INPUT_H_
