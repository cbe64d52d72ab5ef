#include "doorlog/door_record.h"

#include <algorithm>
#include <cstring>

namespace zeb {
namespace {

void PutUint16(std::uint8_t* out, std::uint16_t value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutUint32(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
  out[2] = static_cast<std::uint8_t>(value >> 16);
  out[3] = static_cast<std::uint8_t>(value >> 24);
}

std::uint16_t GetUint16(const std::uint8_t* in) {
  return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}

std::uint32_t GetUint32(const std::uint8_t* in) {
  return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
         (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

std::uint8_t AsciiLower(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c - 'A' + 'a') : c;
}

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
  PutUint32(out.data() + kStartTimeOffset, static_cast<std::uint32_t>(record.start_time));
  PutUint16(out.data() + kTimesAccessedOffset, record.times_accessed);
  PutUint32(out.data() + kTotalSecondsOffset, record.total_seconds);
  std::copy(record.last_used.begin(), record.last_used.end(), out.begin() + kLastUsedOffset);
  return out;
}

DoorRecord DecodeRecord(const std::uint8_t* bytes, std::size_t size) {
  // Only a torn record is copied first; one return keeps the record built in
  // the caller's place.
  RecordBytes completed;
  if (size < kRecordSize) {
    completed.fill(0);
    std::copy_n(bytes, size, completed.begin());
    bytes = completed.data();
  }
  DoorRecord record;
  std::copy_n(bytes + kNameOffset, kNameSize, record.name.begin());
  record.start_time = static_cast<std::int32_t>(GetUint32(bytes + kStartTimeOffset));
  record.times_accessed = GetUint16(bytes + kTimesAccessedOffset);
  record.total_seconds = GetUint32(bytes + kTotalSecondsOffset);
  std::copy_n(bytes + kLastUsedOffset, kLastUsedSize, record.last_used.begin());
  return record;
}

std::uint16_t DecodeTimesAccessed(const std::uint8_t* bytes) { return GetUint16(bytes + kTimesAccessedOffset); }

std::string_view DoorNameOf(std::string_view argument) {
  return argument.substr(0, std::min(argument.size(), kMaxNameLength));
}

DoorRecord NewRecord(std::string_view door_name) {
  DoorRecord record;
  const std::string_view name = DoorNameOf(door_name);
  std::copy(name.begin(), name.end(), record.name.begin());
  return record;
}

bool NamesMatch(const DoorRecord& record, std::string_view door_name) {
  const std::string_view given = DoorNameOf(door_name);
  for (std::size_t i = 0; i < kMaxNameLength; ++i) {
    const std::uint8_t stored = record.name[i];
    // A command-line argument holds no NUL, so its end reads as one.
    const std::uint8_t wanted = i < given.size() ? static_cast<std::uint8_t>(given[i]) : 0;
    if (AsciiLower(stored) != AsciiLower(wanted)) return false;
    if (stored == 0) return true;
  }
  return true;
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
