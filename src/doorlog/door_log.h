// Finding a door's record in the log, changing it by one action, and writing
// it back in place.
#ifndef ZEB_DOORLOG_DOOR_LOG_H_
#define ZEB_DOORLOG_DOOR_LOG_H_

#include <algorithm>
#include <cstdint>
#include <memory>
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

// Reads `log` from its start in blocks of 1,024 records and calls
// visit(record, position) for each record in order until it returns false.
// A torn last record (the log's length is not a multiple of kRecordSize)
// reads as if completed with zero bytes. A read that fails ends the scan
// with its error: the records after it were never seen, so a caller must not
// act as if the log ended there.
template <typename Visit>
Status ScanLog(File& log, Visit&& visit) {
  constexpr std::size_t kBlockSize = 1024 * kRecordSize;
  // Left uninitialized: only the bytes a read delivers are looked at, and a
  // small log touches only the first pages of the block.
  const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[kBlockSize]);
  for (std::uint64_t offset = 0;; offset += kBlockSize) {
    std::size_t got = 0;
    if (Status read = log.ReadAt(offset, block.get(), kBlockSize, &got); !read.ok()) return read;
    for (std::size_t at = 0; at < got; at += kRecordSize) {
      if (!visit(DecodeRecord(block.get() + at, std::min(kRecordSize, got - at)), offset + at)) {
        return Status::Ok();
      }
    }
    if (got < kBlockSize) return Status::Ok();
  }
}

// Scans `log` from its start for the first record whose name matches
// `door_name`. When there is none, appends the door's zeroed record and
// returns that. Fails with Status::Code::kReadFailed when the log cannot be
// read (and then appends nothing), otherwise only when the append fails. An
// append goes to the next multiple of kRecordSize, so no later record is
// ever misaligned by a torn one.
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
