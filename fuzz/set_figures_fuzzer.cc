// SET's number reading and the four actions on a record of arbitrary bytes.
//
// Input: a selector byte, then the count word, a NUL, the minutes word, a
// NUL, the 8 bytes of the clock (little-endian), the date text up to a NUL,
// and the record's bytes (41 or fewer: a torn record). Bit 0 of the selector
// leaves the minutes word out; bits 1 and 2 pick the action.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "base/c_text.h"
#include "doorlog/door_action.h"
#include "doorlog/door_record.h"

namespace {

using zeb::fuzz::Check;
using zeb::fuzz::TakeUpToNul;



// The C library's reading of a word too short to overflow.
std::optional<std::int32_t> LibraryReading(std::string_view word) {
  std::size_t at = 0;
  while (at < word.size() && (word[at] == ' ' || (word[at] >= '\t' && word[at] <= '\r'))) ++at;
  if (at < word.size() && (word[at] == '+' || word[at] == '-')) ++at;
  std::size_t digits = 0;
  while (at + digits < word.size() && word[at + digits] >= '0' && word[at + digits] <= '9') ++digits;
  if (digits > 9) return std::nullopt;
  return static_cast<std::int32_t>(std::strtol(std::string(word).c_str(), nullptr, 10));
}

void CheckDecimal(std::string_view word) {
  const std::int32_t value = zeb::ParseDecimal(word);
  if (const std::optional<std::int32_t> expected = LibraryReading(word)) Check(value == *expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view count_word = TakeUpToNul(rest);
  const std::string_view minutes_word = TakeUpToNul(rest);
  std::uint64_t clock = 0;
  for (int i = 0; i < 8 && !rest.empty(); ++i) {
    clock |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(rest.front())) << (8 * i);
    rest.remove_prefix(1);
  }
  const std::string_view date_text = TakeUpToNul(rest);
  const std::size_t record_size = rest.size() < zeb::kRecordSize ? rest.size() : zeb::kRecordSize;

  CheckDecimal(count_word);
  CheckDecimal(minutes_word);
  const std::optional<std::string_view> minutes =
      (selector & 1) ? std::nullopt : std::optional<std::string_view>(minutes_word);
  const zeb::SetFigures set = zeb::ParseSetFigures(count_word, minutes);
  Check(set.count == static_cast<std::uint16_t>(zeb::ParseDecimal(count_word)));
  Check(set.minutes == (minutes ? zeb::ParseDecimal(*minutes) : 0));

  const zeb::DoorRecord before =
      zeb::DecodeRecord(reinterpret_cast<const std::uint8_t*>(rest.data()), record_size);
  const zeb::RecordBytes encoded = zeb::EncodeRecord(before);
  for (std::size_t i = 0; i < zeb::kRecordSize; ++i) {
    const std::uint8_t original = i < record_size ? static_cast<std::uint8_t>(rest[i]) : 0;
    Check(encoded[i] == original);
  }

  static constexpr zeb::Action kActions[] = {zeb::Action::kSet, zeb::Action::kIn, zeb::Action::kOut,
                                             zeb::Action::kReset};
  const zeb::Action action = kActions[(selector >> 1) & 3];
  zeb::DoorRecord after = before;
  const auto now = static_cast<std::int64_t>(clock);
  zeb::ApplyAction(action, zeb::ActionTime{now, date_text}, set, after);

  Check(after.name == before.name);
  switch (action) {
    case zeb::Action::kSet:
      Check(after.start_time == 0);
      Check(after.times_accessed == set.count);
      Check(after.total_seconds == static_cast<std::uint32_t>(
                                       60ull * static_cast<std::uint32_t>(set.minutes) * set.count));
      Check(after.LastUsedText() == date_text.substr(0, zeb::kLastUsedSize));
      break;
    case zeb::Action::kIn:
      Check(after.times_accessed == static_cast<std::uint16_t>(before.times_accessed + 1));
      Check(after.total_seconds == before.total_seconds);
      break;
    case zeb::Action::kOut:
      Check(after.start_time == 0);
      Check(after.times_accessed == before.times_accessed);
      if (before.start_time == 0) Check(after.total_seconds == before.total_seconds);
      break;
    case zeb::Action::kReset:
      Check(after.start_time == 0 && after.times_accessed == 0 && after.total_seconds == 0);
      Check(after.last_used == before.last_used);
      break;
  }
  const zeb::RecordBytes written = zeb::EncodeRecord(after);
  const zeb::DoorRecord reread = zeb::DecodeRecord(written.data(), written.size());
  Check(zeb::EncodeRecord(reread) == written);
  return 0;
}
