#include "doorlog/door_record.h"

#include <algorithm>
#include <cstdio>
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

template <std::size_t N>
std::string_view TextUpToNul(const std::array<std::uint8_t, N>& field) {
  const auto* begin = reinterpret_cast<const char*>(field.data());
  const void* nul = std::memchr(begin, 0, N);
  const std::size_t length = nul ? static_cast<const char*>(nul) - begin : N;
  return std::string_view(begin, length);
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
  RecordBytes in{};
  std::copy_n(bytes, std::min(size, kRecordSize), in.begin());
  DoorRecord record;
  std::copy_n(in.begin() + kNameOffset, kNameSize, record.name.begin());
  record.start_time = static_cast<std::int32_t>(GetUint32(in.data() + kStartTimeOffset));
  record.times_accessed = GetUint16(in.data() + kTimesAccessedOffset);
  record.total_seconds = GetUint32(in.data() + kTotalSecondsOffset);
  std::copy_n(in.begin() + kLastUsedOffset, kLastUsedSize, record.last_used.begin());
  return record;
}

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
  char text[48];
  std::snprintf(text, sizeof text, "%d/%d/%d", month, day, year - 1900);
  return text;
}

}  // namespace zeb
