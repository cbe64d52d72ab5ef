// The system's words for an error number as zeb's messages show them (the
// reason after "path: "): FormatMessage's text without its line end and
// full stop. Windows only; POSIX messages are strerror's, which a test can
// write out.
#ifndef ZEB_TESTS_SUPPORT_SYSTEM_WORDS_H_
#define ZEB_TESTS_SUPPORT_SYSTEM_WORDS_H_

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

namespace zeb::testing {

inline std::string SystemWords(DWORD error) {
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string words = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) ::LocalFree(text);
  while (!words.empty() && (words.back() == '\r' || words.back() == '\n' || words.back() == '.' ||
                            words.back() == ' ')) {
    words.pop_back();
  }
  return words.empty() ? "system error " + std::to_string(error) : words;
}

}  // namespace zeb::testing

#endif  // _WIN32
#endif  // ZEB_TESTS_SUPPORT_SYSTEM_WORDS_H_
