#include "doorlog/door_log.h"

#include <algorithm>

namespace zeb {
namespace {

std::uint64_t RoundUpToRecord(std::uint64_t offset) {
  return (offset + kRecordSize - 1) / kRecordSize * kRecordSize;
}

}  // namespace

std::size_t ScanBlockSize(File& log) {
  constexpr std::uint64_t kLargest = kScanBlockRecords * kRecordSize;
  const std::uint64_t size = log.Size().value_or(kLargest);
  if (size >= kLargest) return static_cast<std::size_t>(kLargest);
  return static_cast<std::size_t>(RoundUpToRecord(size + 1));
}

Status AppendNewRecord(File& log, const DoorName& name, std::uint64_t scanned_to, PlacedRecord* placed) {
  const std::uint64_t end = RoundUpToRecord(log.Size().value_or(scanned_to));
  placed->position = std::max(end, scanned_to);
  placed->record = NewRecord(name);
  return WriteBack(log, *placed);
}

Status WriteBack(File& log, const PlacedRecord& placed) {
  const RecordBytes bytes = EncodeRecord(placed.record);
  return log.WriteAt(placed.position, bytes.data(), bytes.size());
}

}  // namespace zeb
