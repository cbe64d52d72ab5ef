// Finding a door's record in the log, changing it by one action, and writing
// it back in place.
#ifndef ZEB_DOORLOG_DOOR_LOG_H_
#define ZEB_DOORLOG_DOOR_LOG_H_

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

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

// Every scan reads the log in blocks of at most this many records.
inline constexpr std::size_t kScanBlockRecords = 1024;

// The bytes of a scan's block for `log`: kScanBlockRecords records, or for a
// smaller log a record more than it holds, so that it is read in one go and
// a short log's run touches no more memory than it needs. Always a whole
// number of records.
std::size_t ScanBlockSize(File& log);

// Reads `log` from its start in blocks of ScanBlockSize(log) bytes and calls
// visit_block(bytes, size, offset) for each block in order until it returns
// false: `size` bytes read at byte `offset` of the log, a whole number of
// records but for a torn last one. A read that fails ends the scan with its
// error: the records after it were never seen, so a caller must not act as
// if the log ended there.
template <typename VisitBlock>
Status ScanLogBlocks(File& log, VisitBlock&& visit_block) {
  const std::size_t block_size = ScanBlockSize(log);
  // Left uninitialized: only the bytes a read delivers are looked at.
  const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[block_size]);
  for (std::uint64_t offset = 0;; offset += block_size) {
    std::size_t got = 0;
    if (Status read = log.ReadAt(offset, block.get(), block_size, &got); !read.ok()) return read;
    if (got > 0 && !visit_block(static_cast<const std::uint8_t*>(block.get()), got, offset)) return Status::Ok();
    if (got < block_size) return Status::Ok();
  }
}

// Reads `log` as ScanLogBlocks does and calls visit(record, position) for
// each record in order until it returns false. A torn last record (the log's
// length is not a multiple of kRecordSize) reads as if completed with zero
// bytes.
template <typename Visit>
Status ScanLog(File& log, Visit&& visit) {
  return ScanLogBlocks(log, [&visit](const std::uint8_t* bytes, std::size_t size, std::uint64_t offset) {
    for (std::size_t at = 0; at < size; at += kRecordSize) {
      if (!visit(DecodeRecord(bytes + at, std::min(kRecordSize, size - at)), offset + at)) return false;
    }
    return true;
  });
}

// Scans `log` from its start for the first record whose name matches
// `door_name`. When there is none, appends the door's zeroed record and
// returns that. Fails with Status::Code::kReadFailed when the log cannot be
// read (and then appends nothing), otherwise only when the append fails. An
// append goes to the next multiple of kRecordSize, so no later record is
// ever misaligned by a torn one.
Status FindOrAppend(File& log, std::string_view door_name, PlacedRecord* placed);

// The append of FindOrAppend for a door not found in a scan that read the
// log up to byte `scanned_to`.
Status AppendNewRecord(File& log, std::string_view door_name, std::uint64_t scanned_to, PlacedRecord* placed);

// FindOrAppend that goes on to read the whole log, so that one scan serves
// the door's record and whatever needs every record. change(record) is
// applied to the door's record as soon as it is found (or appended), and
// visit(record) sees every record of the log in order as it stands with that
// change: the door's own record changed, a door new to the log appended,
// changed and visited last. The changed record is left in *placed for the
// caller to write back; nothing but the append is written.
//
// Returns what FindOrAppend would. A read that fails after the door's record
// was found does not fail the call: it ends the scan, the records after it
// are not visited, and its error goes to *rest (Status::Ok() when the whole
// log was read).
template <typename Change, typename Visit>
Status FindOrAppendReadingAll(File& log, std::string_view door_name, PlacedRecord* placed, Change&& change,
                              Visit&& visit, Status* rest) {
  *rest = Status::Ok();
  bool found = false;
  std::uint64_t scanned_to = 0;
  Status scanned = ScanLog(log, [&](const DoorRecord& record, std::uint64_t position) {
    scanned_to = position + kRecordSize;
    if (!found && NamesMatch(record, door_name)) {
      found = true;
      placed->position = position;
      placed->record = record;
      change(placed->record);
      visit(static_cast<const DoorRecord&>(placed->record));
    } else {
      visit(record);
    }
    return true;
  });
  if (!scanned.ok()) {
    if (!found) return scanned;
    *rest = std::move(scanned);
    return Status::Ok();
  }
  if (found) return Status::Ok();
  if (Status appended = AppendNewRecord(log, door_name, scanned_to, placed); !appended.ok()) return appended;
  change(placed->record);
  visit(static_cast<const DoorRecord&>(placed->record));
  return Status::Ok();
}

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
