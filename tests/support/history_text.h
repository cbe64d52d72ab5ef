// The bytes of usage-history records built field by field, independently of
// the code under test's encoder, for tests that compare whole histories.
#ifndef ZEB_TESTS_SUPPORT_HISTORY_TEXT_H_
#define ZEB_TESTS_SUPPORT_HISTORY_TEXT_H_

#include <cstdint>
#include <ctime>
#include <string>

namespace zeb::testing {

// One 40-byte record: time (8 bytes), name (22), kind, a zero byte, seconds
// (4), count (2), two zero bytes; little-endian.
inline std::string HistoryEntry(std::int64_t time, const std::string& name, char kind, std::uint32_t seconds = 0,
                                std::uint16_t count = 0) {
  std::string bytes(40, '\0');
  const auto put = [&bytes](std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(0, static_cast<std::uint64_t>(time), 8);
  bytes.replace(8, name.size() < 22 ? name.size() : 22, name.substr(0, 22));
  bytes[30] = kind;
  put(32, seconds, 4);
  put(36, count, 2);
  return bytes;
}

// A run's clock ("YYYY-MM-DD hh:mm:ss" UTC) at calendar second `seconds`.
inline std::string TimeText(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::gmtime(&t));
  return text;
}

}  // namespace zeb::testing

#endif  // ZEB_TESTS_SUPPORT_HISTORY_TEXT_H_
