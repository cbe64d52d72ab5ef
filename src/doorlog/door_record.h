// The door log: one fixed 41-byte record per door, no header, no padding.
//
// A record's number is its position in the file counting from 0; it lives at
// byte offset number * kRecordSize. Integers are little-endian.
//
//   offset  size  field            meaning
//   ------  ----  ---------------  ------------------------------------------
//        0    22  name             door name, at most 20 bytes, then a NUL;
//                                  bytes after the NUL are not significant
//       22     4  start_time       signed seconds since 1970 at which the open
//                                  visit began; 0 means no visit is open
//       26     2  times_accessed   unsigned count of INs (or the SET count);
//                                  wraps from 65535 to 0
//       28     4  total_seconds    unsigned sum of closed visits, mod 2^32
//       32     9  last_used        date of the last IN or SET as "m/d/yyy"
//                                  (year - 1900); NUL-terminated when it has 8
//                                  characters or fewer, unterminated at 9
//
// EncodeRecord and DecodeRecord are the only code that knows these offsets.
#ifndef ZEB_DOORLOG_DOOR_RECORD_H_
#define ZEB_DOORLOG_DOOR_RECORD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zeb {

inline constexpr std::size_t kNameOffset = 0;
inline constexpr std::size_t kNameSize = 22;
inline constexpr std::size_t kStartTimeOffset = kNameOffset + kNameSize;
inline constexpr std::size_t kStartTimeSize = 4;
inline constexpr std::size_t kTimesAccessedOffset = kStartTimeOffset + kStartTimeSize;
inline constexpr std::size_t kTimesAccessedSize = 2;
inline constexpr std::size_t kTotalSecondsOffset = kTimesAccessedOffset + kTimesAccessedSize;
inline constexpr std::size_t kTotalSecondsSize = 4;
inline constexpr std::size_t kLastUsedOffset = kTotalSecondsOffset + kTotalSecondsSize;
inline constexpr std::size_t kLastUsedSize = 9;
inline constexpr std::size_t kRecordSize = 41;
static_assert(kLastUsedOffset + kLastUsedSize == kRecordSize,
              "the last field must end at byte 41");

// Door names are cut to this many bytes before they are stored or matched.
inline constexpr std::size_t kMaxNameLength = 20;

using RecordBytes = std::array<std::uint8_t, kRecordSize>;

struct DoorRecord {
  std::array<std::uint8_t, kNameSize> name{};
  std::int32_t start_time = 0;
  std::uint16_t times_accessed = 0;
  std::uint32_t total_seconds = 0;
  std::array<std::uint8_t, kLastUsedSize> last_used{};

  // The name up to its first NUL, or all 22 bytes of a damaged record that
  // has none.
  std::string_view NameText() const;
  // The date up to its first NUL or the end of its 9 bytes.
  std::string_view LastUsedText() const;
  void SetLastUsed(std::string_view date_text);
};

RecordBytes EncodeRecord(const DoorRecord& record);

// Decodes the first `size` bytes of `bytes` (at most kRecordSize); missing
// bytes of a torn record read as zero.
DoorRecord DecodeRecord(const std::uint8_t* bytes, std::size_t size);

// times_accessed of the whole record at `bytes`, without decoding the rest.
std::uint16_t DecodeTimesAccessed(const std::uint8_t* bytes);

// The zeroed record of a door seen for the first time; the name is cut to
// kMaxNameLength bytes and the rest of the field is zero.
DoorRecord NewRecord(std::string_view door_name);

// The door name a command-line argument stands for: its first 20 bytes.
std::string_view DoorNameOf(std::string_view argument);

// True when the record's name and `door_name` agree over at most 20 bytes,
// ignoring the case of ASCII letters only; the comparison stops at a NUL.
bool NamesMatch(const DoorRecord& record, std::string_view door_name);

// The date text stored in last_used: "%d/%d/%d" of month, day, year - 1900.
std::string DateText(int year, int month, int day);

// times_accessed, or 1 where it is 0: the count every figure and bar uses.
inline std::uint32_t EffectiveAccesses(const DoorRecord& record) {
  return record.times_accessed == 0 ? 1u : record.times_accessed;
}

}  // namespace zeb

#endif  // ZEB_DOORLOG_DOOR_RECORD_H_
