#include "doorlog/history_record.h"

#include <algorithm>
#include <cstring>

#include "base/little_endian.h"

namespace zeb {

std::string_view HistoryRecord::NameText() const {
  const auto* bytes = reinterpret_cast<const char*>(name.data());
  return std::string_view(bytes, static_cast<std::size_t>(std::find(name.begin(), name.end(), 0) - name.begin()));
}

bool HistoryRecord::KnownKind() const {
  switch (static_cast<HistoryKind>(kind)) {
    case HistoryKind::kIn:
    case HistoryKind::kOut:
    case HistoryKind::kReset:
    case HistoryKind::kSet:
      return true;
  }
  return false;
}

HistoryBytes EncodeHistoryRecord(const HistoryRecord& record) {
  HistoryBytes out{};
  PutLittleEndian<std::uint64_t>(out.data() + kHistoryTimeOffset, static_cast<std::uint64_t>(record.time));
  std::copy(record.name.begin(), record.name.end(), out.begin() + kHistoryNameOffset);
  out[kHistoryKindOffset] = record.kind;
  PutLittleEndian<std::uint32_t>(out.data() + kHistorySecondsOffset, record.seconds);
  PutLittleEndian<std::uint16_t>(out.data() + kHistoryCountOffset, record.count);
  return out;
}

HistoryRecord DecodeHistoryRecord(const std::uint8_t* bytes) {
  HistoryRecord record;
  record.time = static_cast<std::int64_t>(GetLittleEndian<std::uint64_t>(bytes + kHistoryTimeOffset));
  std::copy_n(bytes + kHistoryNameOffset, kNameSize, record.name.begin());
  record.kind = bytes[kHistoryKindOffset];
  record.seconds = GetLittleEndian<std::uint32_t>(bytes + kHistorySecondsOffset);
  record.count = GetLittleEndian<std::uint16_t>(bytes + kHistoryCountOffset);
  return record;
}

std::optional<HistoryRecord> HistoryOf(Action action, std::int64_t now, const DoorRecord& before,
                                       const DoorRecord& after) {
  HistoryRecord record;
  record.time = now;
  // The name as the log holds it: a door found under another case of its
  // letters keeps the spelling of its first visit.
  record.name = after.name;
  switch (action) {
    case Action::kIn:
      record.kind = static_cast<std::uint8_t>(HistoryKind::kIn);
      break;
    case Action::kOut:
      if (before.start_time == 0) return std::nullopt;
      record.kind = static_cast<std::uint8_t>(HistoryKind::kOut);
      record.seconds = after.total_seconds - before.total_seconds;
      break;
    case Action::kReset:
      record.kind = static_cast<std::uint8_t>(HistoryKind::kReset);
      break;
    case Action::kSet:
      record.kind = static_cast<std::uint8_t>(HistoryKind::kSet);
      record.seconds = after.total_seconds;
      record.count = after.times_accessed;
      break;
  }
  return record;
}

}  // namespace zeb
