// The log as a file of records: scanning it, finding a door's record (or
// appending it), and writing a record back in place. What an action does to
// a record is door_action.h's.
#ifndef ZEB_DOORLOG_DOOR_LOG_H_
#define ZEB_DOORLOG_DOOR_LOG_H_

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "doorlog/door_record.h"
#include "platform/file.h"
#include "base/status.h"

namespace zeb {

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
// length is not a multiple of kRecordSize) reads as DecodeRecords reads it.
template <typename Visit>
Status ScanLog(File& log, Visit&& visit) {
  return ScanLogBlocks(log, [&visit](const std::uint8_t* bytes, std::size_t size, std::uint64_t offset) {
    bool more = true;
    DecodeRecords(bytes, size, [&](const DoorRecord& record, std::size_t at, std::size_t) {
      more = visit(record, offset + at);
      return more;
    });
    return more;
  });
}

// The append for a door not found in a scan that read the log up to byte
// `scanned_to`: the door's zeroed record goes to the next multiple of
// kRecordSize, so no later record is ever misaligned by a torn one.
Status AppendNewRecord(File& log, const DoorName& name, std::uint64_t scanned_to, PlacedRecord* placed);

// Scans `log` from its start for the first record whose name matches `name`
// and leaves it, and its position, in *placed; when there is none, appends
// the door's zeroed record (AppendNewRecord) and leaves that. change(record)
// is then applied to *placed's record, for the caller to write back; nothing
// but the append is written. Fails with Status::Code::kReadFailed when the
// log cannot be read before the door's record is found (and then appends
// nothing), otherwise only when the append fails.
//
// Without `rest` the scan stops at the door's record. With it, the same scan
// goes on to read the whole log, so that one read serves the door's record
// and whatever needs every record: rest->Visit(record) sees every record in
// order as it stands with the change, the door's own record changed, a door
// new to the log appended, changed and visited last. A read that fails after
// the door's record was found does not fail the call: it ends the scan, the
// records after it are not visited, and its error goes to *rest_read
// (Status::Ok() when the whole log was read).
template <typename Change>
Status FindOrAppend(File& log, const DoorName& name, PlacedRecord* placed, Change&& change,
                    RecordVisitor* rest = nullptr, Status* rest_read = nullptr) {
  if (rest_read != nullptr) *rest_read = Status::Ok();
  bool found = false;
  std::uint64_t scanned_to = 0;
  Status scanned = ScanLog(log, [&](const DoorRecord& record, std::uint64_t position) {
    scanned_to = position + kRecordSize;
    if (found || !NamesMatch(record, name)) {
      if (rest != nullptr) rest->Visit(record);
      return true;
    }
    found = true;
    placed->position = position;
    placed->record = record;
    change(placed->record);
    if (rest == nullptr) return false;
    rest->Visit(placed->record);
    return true;
  });
  if (!scanned.ok()) {
    if (!found || rest == nullptr) return scanned;
    *rest_read = std::move(scanned);
    return Status::Ok();
  }
  if (found) return Status::Ok();
  if (Status appended = AppendNewRecord(log, name, scanned_to, placed); !appended.ok()) return appended;
  change(placed->record);
  if (rest != nullptr) rest->Visit(placed->record);
  return Status::Ok();
}

// Writes the whole record at its position.
Status WriteBack(File& log, const PlacedRecord& placed);

}  // namespace zeb

#endif  // ZEB_DOORLOG_DOOR_LOG_H_
