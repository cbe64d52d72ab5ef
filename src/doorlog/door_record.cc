#include "doorlog/door_record.h"

#include <algorithm>
#include <cstring>

#include "base/c_text.h"
#include "base/little_endian.h"

namespace zeb {
namespace {

// True when one of the 8 bytes of `word` is 0.
bool HasZeroByte(std::uint64_t word) {
  return ((word - 0x0101010101010101u) & ~word & 0x8080808080808080u) != 0;
}

// Skips 8 bytes at a time while none is a NUL: the fields are scanned for
// every record of the log.
template <std::size_t N>
std::string_view TextUpToNul(const std::array<std::uint8_t, N>& field) {
  std::size_t length = 0;
  for (; length + 8 <= N; length += 8) {
    std::uint64_t word;
    std::memcpy(&word, field.data() + length, sizeof word);
    if (HasZeroByte(word)) break;
  }
  while (length < N && field[length] != 0) ++length;
  return std::string_view(reinterpret_cast<const char*>(field.data()), length);
}

}  // namespace

std::string_view DoorRecord::NameText() const { return TextUpToNul(name); }

std::string_view DoorRecord::LastUsedText() const { return TextUpToNul(last_used); }

void DoorRecord::SetLastUsed(std::string_view date_text) {
  last_used.fill(0);
  std::copy_n(date_text.begin(), std::min(date_text.size(), kLastUsedSize), last_used.begin());
}

RecordBytes EncodeRecord(const DoorRecord& record) {
  RecordBytes out{};
  std::copy(record.name.begin(), record.name.end(), out.begin() + kNameOffset);
  PutLittleEndian<std::uint32_t>(out.data() + kStartTimeOffset, static_cast<std::uint32_t>(record.start_time));
  PutLittleEndian<std::uint16_t>(out.data() + kTimesAccessedOffset, record.times_accessed);
  PutLittleEndian<std::uint32_t>(out.data() + kTotalSecondsOffset, record.total_seconds);
  std::copy(record.last_used.begin(), record.last_used.end(), out.begin() + kLastUsedOffset);
  return out;
}

RecordBytes CompletedRecord(const std::uint8_t* bytes, std::size_t size) {
  RecordBytes completed{};
  std::copy_n(bytes, size, completed.begin());
  return completed;
}

DoorRecord DecodeRecord(const std::uint8_t* bytes, std::size_t size) {
  // Only a torn record is copied first; one return keeps the record built in
  // the caller's place.
  RecordBytes completed;
  if (size < kRecordSize) {
    completed = CompletedRecord(bytes, size);
    bytes = completed.data();
  }
  DoorRecord record;
  std::copy_n(bytes + kNameOffset, kNameSize, record.name.begin());
  record.start_time = static_cast<std::int32_t>(GetLittleEndian<std::uint32_t>(bytes + kStartTimeOffset));
  record.times_accessed = GetLittleEndian<std::uint16_t>(bytes + kTimesAccessedOffset);
  record.total_seconds = GetLittleEndian<std::uint32_t>(bytes + kTotalSecondsOffset);
  std::copy_n(bytes + kLastUsedOffset, kLastUsedSize, record.last_used.begin());
  return record;
}

std::uint16_t DecodeTimesAccessed(const std::uint8_t* bytes) { return GetLittleEndian<std::uint16_t>(bytes + kTimesAccessedOffset); }

DoorRecord NewRecord(const DoorName& name) {
  DoorRecord record;
  std::copy(name.text().begin(), name.text().end(), record.name.begin());
  return record;
}

bool NamesMatch(const DoorRecord& record, const DoorName& name) {
  const std::string_view given = name.text();
  for (std::size_t i = 0; i < kMaxNameLength; ++i) {
    const char stored = static_cast<char>(record.name[i]);
    // A command-line argument holds no NUL, so its end reads as one.
    const char wanted = i < given.size() ? given[i] : '\0';
    if (AsciiLower(stored) != AsciiLower(wanted)) return false;
    if (stored == 0) return true;
  }
  return true;
}

std::string MatchKey(const DoorRecord& record) {
  std::string key(DoorName(record.NameText()).text());
  for (char& c : key) c = AsciiLower(c);
  return key;
}

std::string DateText(int year, int month, int day) {
  // "%d/%d/%d", without the printf machinery at every IN.
  std::string text = std::to_string(month);
  text += '/';
  text += std::to_string(day);
  text += '/';
  text += std::to_string(year - 1900);
  return text;
}

}  // namespace zeb
