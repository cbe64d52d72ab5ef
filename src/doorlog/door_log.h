// Finding a door's record in the log, changing it by one action, and writing
// it back in place.
#ifndef ZEB_DOORLOG_DOOR_LOG_H_
#define ZEB_DOORLOG_DOOR_LOG_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "doorlog/door_record.h"
#include "platform/file.h"
#include "platform/status.h"

namespace zeb {

enum class Action { kIn, kOut, kReset, kSet };

// A record and the byte offset at which it lives in the log.
struct PlacedRecord {
  std::uint64_t position = 0;
  DoorRecord record;
};

// Scans `log` from its start for the first record whose name matches
// `door_name`. When there is none, appends the door's zeroed record and
// returns that; the Status fails only when the append fails.
//
// A torn last record (the log's length is not a multiple of kRecordSize)
// reads as if completed with zero bytes, and an append goes to the next
// multiple of kRecordSize, so no later record is ever misaligned.
Status FindOrAppend(File& log, std::string_view door_name, PlacedRecord* placed);

// Writes the whole record at its position.
Status WriteBack(File& log, const PlacedRecord& placed);

// The count and minutes of SET, read from their command-line words.
struct SetFigures {
  std::uint16_t count = 0;
  std::int32_t minutes = 0;
};

// Reads a decimal number as the C library's atoi does, without its undefined
// overflow: leading white space, an optional sign, then digits up to the first
// other byte; the value wraps modulo 2^32. No digits read as 0.
std::int32_t ParseDecimal(std::string_view word);

SetFigures ParseSetFigures(std::string_view count_word, std::optional<std::string_view> minutes_word);

// What an action needs to know about the moment it runs.
struct ActionTime {
  std::int64_t now = 0;        // calendar seconds
  std::string_view date_text;  // today, as DateText() makes it
};

void ApplyAction(Action action, const ActionTime& time, const SetFigures& set, DoorRecord& record);

}  // namespace zeb

#endif  // ZEB_DOORLOG_DOOR_LOG_H_
