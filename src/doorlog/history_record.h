// The usage history: what each run did to a door, one fixed 40-byte record
// per change, appended in the order the runs held the board's lock. No
// header, no padding; integers are little-endian. It is kept only where the
// sysop created the file, and a RESET leaves it as it is: it is what
// outlives the log's totals.
//
//   offset  size  field    meaning
//   ------  ----  -------  ----------------------------------------------------
//        0     8  time     signed seconds since 1970 UTC of the change: for OUT
//                          the moment the door ended, for the others the moment
//                          the run held the lock
//        8    22  name     the door's name as the log stores it: at most 20
//                          bytes, a NUL, zero bytes
//       30     1  kind     'I' IN, 'O' OUT, 'R' RESET, 'S' SET
//       31     1  (zero)
//       32     4  seconds  unsigned; OUT: the seconds the visit added to the
//                          door's total; SET: the total seconds set; else 0
//       36     2  count    unsigned; SET: the count set; else 0
//       38     2  (zero)
//
// An OUT is recorded only when it closed a visit (one visit at a time is
// open per door, as in the log), so every OUT closes the last IN before it.
#ifndef ZEB_DOORLOG_HISTORY_RECORD_H_
#define ZEB_DOORLOG_HISTORY_RECORD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "doorlog/door_action.h"
#include "doorlog/door_record.h"

namespace zeb {

inline constexpr std::size_t kHistoryTimeOffset = 0;
inline constexpr std::size_t kHistoryNameOffset = 8;
inline constexpr std::size_t kHistoryKindOffset = kHistoryNameOffset + kNameSize;
inline constexpr std::size_t kHistorySecondsOffset = 32;
inline constexpr std::size_t kHistoryCountOffset = 36;
inline constexpr std::size_t kHistoryRecordSize = 40;
static_assert(kHistoryKindOffset == 30, "the kind follows the 22 bytes of the name");

using HistoryBytes = std::array<std::uint8_t, kHistoryRecordSize>;

enum class HistoryKind : std::uint8_t { kIn = 'I', kOut = 'O', kReset = 'R', kSet = 'S' };

struct HistoryRecord {
  std::int64_t time = 0;
  std::array<std::uint8_t, kNameSize> name{};
  std::uint8_t kind = 0;  // a HistoryKind, or what a damaged file holds
  std::uint32_t seconds = 0;
  std::uint16_t count = 0;

  // The name up to its first NUL, or all 22 bytes of a damaged record.
  std::string_view NameText() const;
  bool KnownKind() const;
};

HistoryBytes EncodeHistoryRecord(const HistoryRecord& record);
HistoryRecord DecodeHistoryRecord(const std::uint8_t* bytes);

// What the history gets for `action` at `now`, given the door's record
// before and after the action changed it: nothing for an OUT that found no
// visit open.
std::optional<HistoryRecord> HistoryOf(Action action, std::int64_t now, const DoorRecord& before,
                                       const DoorRecord& after);

// Where the next record goes in a history of `size` bytes: after the last
// whole record, over a torn one that a killed run left.
inline std::uint64_t HistoryAppendOffset(std::uint64_t size) {
  return size - size % kHistoryRecordSize;
}

}  // namespace zeb

#endif  // ZEB_DOORLOG_HISTORY_RECORD_H_
