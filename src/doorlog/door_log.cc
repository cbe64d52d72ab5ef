#include "doorlog/door_log.h"

#include <algorithm>

namespace zeb {
namespace {

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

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

Status FindOrAppend(File& log, std::string_view door_name, PlacedRecord* placed) {
  bool found = false;
  std::uint64_t scanned_to = 0;
  if (Status scanned = ScanLog(log,
                               [&](const DoorRecord& record, std::uint64_t position) {
                                 scanned_to = position + kRecordSize;
                                 if (!NamesMatch(record, door_name)) return true;
                                 placed->position = position;
                                 placed->record = record;
                                 found = true;
                                 return false;
                               });
      !scanned.ok()) {
    return scanned;
  }
  if (found) return Status::Ok();
  return AppendNewRecord(log, door_name, scanned_to, placed);
}

Status AppendNewRecord(File& log, std::string_view door_name, std::uint64_t scanned_to, PlacedRecord* placed) {
  const std::uint64_t end = RoundUpToRecord(log.Size().value_or(scanned_to));
  placed->position = std::max(end, scanned_to);
  placed->record = NewRecord(door_name);
  return WriteBack(log, *placed);
}

Status WriteBack(File& log, const PlacedRecord& placed) {
  const RecordBytes bytes = EncodeRecord(placed.record);
  return log.WriteAt(placed.position, bytes.data(), bytes.size());
}

std::int32_t ParseDecimal(std::string_view word) {
  std::size_t at = 0;
  while (at < word.size() && IsCSpace(word[at])) ++at;
  bool negative = false;
  if (at < word.size() && (word[at] == '+' || word[at] == '-')) {
    negative = word[at] == '-';
    ++at;
  }
  std::uint32_t value = 0;
  for (; at < word.size() && word[at] >= '0' && word[at] <= '9'; ++at) {
    value = value * 10u + static_cast<std::uint32_t>(word[at] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

SetFigures ParseSetFigures(std::string_view count_word, std::optional<std::string_view> minutes_word) {
  SetFigures figures;
  figures.count = static_cast<std::uint16_t>(ParseDecimal(count_word));
  figures.minutes = minutes_word ? ParseDecimal(*minutes_word) : 0;
  return figures;
}

void ApplyAction(Action action, const ActionTime& time, const SetFigures& set, DoorRecord& record) {
  switch (action) {
    case Action::kIn:
      record.start_time = static_cast<std::int32_t>(static_cast<std::uint32_t>(time.now));
      record.times_accessed = static_cast<std::uint16_t>(record.times_accessed + 1);
      record.SetLastUsed(time.date_text);
      break;
    case Action::kOut:
      if (record.start_time != 0) {
        // The stored start is the clock modulo 2^32; the difference read as a
        // signed 32-bit number stays right across 2038, and a clock that was
        // set back makes it negative, which adds nothing.
        const auto elapsed = static_cast<std::int32_t>(static_cast<std::uint32_t>(time.now) -
                                                       static_cast<std::uint32_t>(record.start_time));
        if (elapsed > 0) record.total_seconds += static_cast<std::uint32_t>(elapsed);
        record.start_time = 0;
      }
      break;
    case Action::kReset:
      record.start_time = 0;
      record.times_accessed = 0;
      record.total_seconds = 0;
      break;
    case Action::kSet:
      record.start_time = 0;
      record.times_accessed = set.count;
      record.total_seconds = 60u * static_cast<std::uint32_t>(set.minutes) * set.count;
      record.SetLastUsed(time.date_text);
      break;
  }
}

}  // namespace zeb
