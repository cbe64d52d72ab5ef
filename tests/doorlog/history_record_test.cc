#include "doorlog/history_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "doorlog/door_action.h"

namespace zeb {
namespace {

std::string Bytes(const HistoryBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A 22-byte name field holding `text` and zero bytes after it.
std::array<std::uint8_t, kNameSize> NameField(const std::string& text) {
  std::array<std::uint8_t, kNameSize> name{};
  std::copy(text.begin(), text.end(), name.begin());
  return name;
}

TEST(HistoryRecordTest, EncodesEveryFieldLittleEndianAtItsOffsetAndDecodesBack) {
  const std::string z2("\0\0", 2);
  struct Case {
    const char* what;
    std::int64_t time;
    std::string name;  // at most 22 bytes; 22 is a damaged name without NUL
    char kind;
    std::uint32_t seconds;
    std::uint16_t count;
    std::string expected;
  } const cases[] = {
      {"IN", 0x0000000065A1B2C3, "Chess", 'I', 0, 0,
       std::string("\xC3\xB2\xA1\x65\0\0\0\0", 8) + "Chess" + std::string(17, '\0') + "I" + std::string(9, '\0')},
      {"OUT", 1700000000, "Chess", 'O', 0x0A0B0C0D, 0,
       std::string("\x00\xF1\x53\x65\0\0\0\0", 8) + "Chess" + std::string(17, '\0') + "O" + std::string(1, '\0') +
           "\x0D\x0C\x0B\x0A" + z2 + z2},
      {"SET", 1700000000, "Poker", 'S', 3000, 0x0102,
       std::string("\x00\xF1\x53\x65\0\0\0\0", 8) + "Poker" + std::string(17, '\0') + "S" + std::string(1, '\0') +
           std::string("\xB8\x0B\0\0", 4) + "\x02\x01" + z2},
      {"RESET", 1, "Poker", 'R', 0, 0,
       std::string("\x01\0\0\0\0\0\0\0", 8) + "Poker" + std::string(17, '\0') + "R" + std::string(9, '\0')},
      {"before 1970", -2, "Old", 'I', 0, 0,
       "\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF" + std::string("Old") + std::string(19, '\0') + "I" + std::string(9, '\0')},
      {"past 2038", 0x80000000LL, "Chess", 'I', 0, 0,
       std::string("\x00\x00\x00\x80\0\0\0\0", 8) + "Chess" + std::string(17, '\0') + "I" + std::string(9, '\0')},
      {"past 2106", 0x100000001LL, "Chess", 'O', 0xFFFFFFFF, 0,
       std::string("\x01\x00\x00\x00\x01\0\0\0", 8) + "Chess" + std::string(17, '\0') + "O" + std::string(1, '\0') +
           "\xFF\xFF\xFF\xFF" + z2 + z2},
      {"20-byte name", 5, "ABCDEFGHIJKLMNOPQRST", 'S', 0xFFFFFFFF, 0xFFFF,
       std::string("\x05\0\0\0\0\0\0\0", 8) + "ABCDEFGHIJKLMNOPQRST" + z2 + "S" + std::string(1, '\0') +
           "\xFF\xFF\xFF\xFF\xFF\xFF" + z2},
      {"damaged name without NUL", 5, "ABCDEFGHIJKLMNOPQRSTUV", 'I', 0, 0,
       std::string("\x05\0\0\0\0\0\0\0", 8) + "ABCDEFGHIJKLMNOPQRSTUV" + "I" + std::string(9, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.expected.size(), kHistoryRecordSize);
    HistoryRecord record;
    record.time = c.time;
    record.name = NameField(c.name);
    record.kind = static_cast<std::uint8_t>(c.kind);
    record.seconds = c.seconds;
    record.count = c.count;
    const HistoryBytes bytes = EncodeHistoryRecord(record);
    EXPECT_EQ(Bytes(bytes), c.expected);

    const HistoryRecord decoded = DecodeHistoryRecord(bytes.data());
    EXPECT_EQ(decoded.time, c.time);
    EXPECT_EQ(decoded.name, record.name);
    EXPECT_EQ(decoded.NameText(), c.name);
    EXPECT_EQ(decoded.kind, c.kind);
    EXPECT_TRUE(decoded.KnownKind());
    EXPECT_EQ(decoded.seconds, c.seconds);
    EXPECT_EQ(decoded.count, c.count);
  }
}

TEST(HistoryRecordTest, OnlyTheFourKindsAreKnown) {
  HistoryRecord record;
  for (int kind = 0; kind < 256; ++kind) {
    record.kind = static_cast<std::uint8_t>(kind);
    EXPECT_EQ(record.KnownKind(), kind == 'I' || kind == 'O' || kind == 'R' || kind == 'S') << kind;
  }
}

// HistoryOf for the record before and after ApplyAction changed it, as a
// run does.
TEST(HistoryOfTest, WhatEachActionAppends) {
  struct Case {
    const char* what;
    Action action;
    std::int32_t start_time;     // before
    std::uint32_t total_before;  // before
    std::int64_t now;
    SetFigures set;
    bool appends;
    char kind;
    std::uint32_t seconds;
    std::uint16_t count;
  } const cases[] = {
      {"IN", Action::kIn, 0, 7, 1000, {}, true, 'I', 0, 0},
      {"IN over an open visit", Action::kIn, 900, 7, 1000, {}, true, 'I', 0, 0},
      {"OUT", Action::kOut, 1000, 7, 1300, {}, true, 'O', 300, 0},
      {"OUT without an open visit", Action::kOut, 0, 7, 1300, {}, false, 0, 0, 0},
      {"OUT with the clock set back", Action::kOut, 1000, 7, 900, {}, true, 'O', 0, 0},
      {"OUT as the total wraps", Action::kOut, 1000, 0xFFFFFFFB, 1010, {}, true, 'O', 10, 0},
      {"OUT across 2106", Action::kOut, -100, 0, 0x100000000LL + 50, {}, true, 'O', 150, 0},
      {"SET", Action::kSet, 900, 7, 1000, {10, 5}, true, 'S', 3000, 10},
      {"SET wrapping total", Action::kSet, 0, 7, 1000, {1000, 100000}, true, 'S', 1705032704u, 1000},
      {"RESET", Action::kReset, 900, 7, 1000, {}, true, 'R', 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorRecord before = NewRecord("Chess");
    before.start_time = c.start_time;
    before.times_accessed = 3;
    before.total_seconds = c.total_before;
    DoorRecord after = before;
    ApplyAction(c.action, ActionTime{c.now, "1/1/100"}, c.set, after);
    const std::optional<HistoryRecord> record = HistoryOf(c.action, c.now, before, after);
    ASSERT_EQ(record.has_value(), c.appends);
    if (!record) continue;
    EXPECT_EQ(record->time, c.now);
    EXPECT_EQ(record->NameText(), "Chess");
    EXPECT_EQ(record->kind, c.kind);
    EXPECT_EQ(record->seconds, c.seconds);
    EXPECT_EQ(record->count, c.count);
  }
}

TEST(HistoryOfTest, TheNameIsTheLogsWholeFieldNotTheCommandLines) {
  // A door first seen as "Chess", named now as "CHESS", whose field holds
  // bytes after its NUL that a foreign writer left.
  DoorRecord before = NewRecord("Chess");
  before.name[10] = 'x';
  DoorRecord after = before;
  ApplyAction(Action::kIn, ActionTime{1000, "1/1/100"}, SetFigures{}, after);
  const std::optional<HistoryRecord> record = HistoryOf(Action::kIn, 1000, before, after);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->name, before.name);
  EXPECT_EQ(record->NameText(), "Chess");
}

TEST(HistoryAppendOffsetTest, AfterTheLastWholeRecord) {
  struct Case {
    std::uint64_t size, offset;
  } const cases[] = {
      {0, 0}, {17, 0}, {39, 0}, {40, 40}, {57, 40}, {79, 40}, {80, 80}, {4000000017ULL, 4000000000ULL},
  };
  for (const Case& c : cases) EXPECT_EQ(HistoryAppendOffset(c.size), c.offset) << c.size;
}

}  // namespace
}  // namespace zeb
