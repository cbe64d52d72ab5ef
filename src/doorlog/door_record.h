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
// Only door_record.cc knows these offsets: EncodeRecord, DecodeRecord and
// DecodeTimesAccessed.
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

// What sees every record of a scan that reads the whole log, in order.
class RecordVisitor {
 public:
  virtual void Visit(const DoorRecord& record) = 0;

 protected:
  ~RecordVisitor() = default;
};

RecordBytes EncodeRecord(const DoorRecord& record);

// The first `size` bytes of `bytes` (fewer than kRecordSize: a torn record)
// followed by zero bytes up to a whole record, as DecodeRecord reads them.
RecordBytes CompletedRecord(const std::uint8_t* bytes, std::size_t size);

// Decodes the first `size` bytes of `bytes` (at most kRecordSize); missing
// bytes of a torn record read as zero.
DoorRecord DecodeRecord(const std::uint8_t* bytes, std::size_t size);

// Decodes `size` bytes of log, read from a record's start, record by record
// and calls visit(record, at, record_size) for each in order until it
// returns false: `at` is the record's offset in `bytes`. The one rule for a
// torn last record (`size` is not a multiple of kRecordSize): it is visited
// with its record_size bytes, completed with zero bytes.
template <typename Visit>
void DecodeRecords(const std::uint8_t* bytes, std::size_t size, Visit&& visit) {
  for (std::size_t at = 0; at < size; at += kRecordSize) {
    const std::size_t record_size = size - at < kRecordSize ? size - at : kRecordSize;
    if (!visit(DecodeRecord(bytes + at, record_size), at, record_size)) return;
  }
}

// times_accessed of the whole record at `bytes`, without decoding the rest.
std::uint16_t DecodeTimesAccessed(const std::uint8_t* bytes);

// A door's name as a command line gives it, cut to its first
// kMaxNameLength bytes where it enters: what is stored and matched. It views
// the text it is made from, which must outlive it.
class DoorName {
 public:
  DoorName(std::string_view text) : text_(text.substr(0, kMaxNameLength)) {}
  DoorName(const char* text) : DoorName(std::string_view(text)) {}
  DoorName(const std::string& text) : DoorName(std::string_view(text)) {}

  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// The zeroed record of a door seen for the first time; the rest of the name
// field is zero.
DoorRecord NewRecord(const DoorName& name);

// True when the record's name and `name` agree over at most 20 bytes,
// ignoring the case of ASCII letters only; the comparison stops at a NUL.
bool NamesMatch(const DoorRecord& record, const DoorName& name);

// The same door, as a key: two records answer to the same door names exactly
// when their keys are equal, and NamesMatch(record, name) holds exactly when
// the record's key is that of a record holding `name`. The name up to its
// NUL, at most 20 bytes, with ASCII letters in lower case.
std::string MatchKey(const DoorRecord& record);

// The date text stored in last_used: "%d/%d/%d" of month, day, year - 1900.
std::string DateText(int year, int month, int day);

// The seconds from a visit's stored start to `now` (calendar seconds). The
// start is stored as the clock modulo 2^32; the difference read as a signed
// 32-bit number stays right across 2038 and 2106, and a clock that was set
// back since the start makes it negative.
inline std::int32_t SecondsSinceStart(std::int32_t start_time, std::int64_t now) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(start_time));
}

// times_accessed, or 1 where it is 0: the count every figure and bar uses.
inline std::uint32_t EffectiveAccesses(const DoorRecord& record) {
  return record.times_accessed == 0 ? 1u : record.times_accessed;
}

// (total_seconds / a) / 60 in integer division, a being EffectiveAccesses:
// the average minutes the graph and the log's reports show.
inline std::uint32_t WholeAverageMinutes(const DoorRecord& record) {
  return record.total_seconds / EffectiveAccesses(record) / 60u;
}

}  // namespace zeb

#endif  // ZEB_DOORLOG_DOOR_RECORD_H_
