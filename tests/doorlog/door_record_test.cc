#include "doorlog/door_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zeb {
namespace {

struct Figures {
  std::uint16_t accesses;
  std::uint32_t seconds;
};

DoorRecord Door(Figures figures) {
  DoorRecord record = NewRecord("Door");
  record.times_accessed = figures.accesses;
  record.total_seconds = figures.seconds;
  return record;
}

TEST(DoorRecordTest, EncodesEveryFieldLittleEndianAtItsOffset) {
  DoorRecord record = NewRecord("Chess");
  record.start_time = -2;  // 0xFFFFFFFE
  record.times_accessed = 0x0102;
  record.total_seconds = 0x0A0B0C0D;
  record.SetLastUsed("12/31/100");

  const std::string expected = std::string("Chess") + std::string(17, '\0') +  // name
                               "\xFE\xFF\xFF\xFF" +                            // start_time
                               "\x02\x01" +                                    // times_accessed
                               "\x0D\x0C\x0B\x0A" +                            // total_seconds
                               "12/31/100";                                    // last_used, no NUL
  const RecordBytes bytes = EncodeRecord(record);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);

  const DoorRecord decoded = DecodeRecord(bytes.data(), bytes.size());
  EXPECT_EQ(decoded.NameText(), "Chess");
  EXPECT_EQ(decoded.start_time, -2);
  EXPECT_EQ(decoded.times_accessed, 0x0102);
  EXPECT_EQ(decoded.total_seconds, 0x0A0B0C0Du);
  EXPECT_EQ(decoded.LastUsedText(), "12/31/100");
}

TEST(DoorRecordTest, TornRecordReadsAsCompletedWithZeroBytes) {
  DoorRecord record = NewRecord("Poker");
  record.times_accessed = 7;
  record.total_seconds = 0xFFFFFFFF;
  const RecordBytes bytes = EncodeRecord(record);
  // Cut inside total_seconds: its two high bytes read as zero.
  const DoorRecord torn = DecodeRecord(bytes.data(), 30);
  EXPECT_EQ(torn.NameText(), "Poker");
  EXPECT_EQ(torn.times_accessed, 7);
  EXPECT_EQ(torn.total_seconds, 0x0000FFFFu);
  EXPECT_EQ(torn.LastUsedText(), "");
}

TEST(DoorRecordTest, NameWithoutNulReadsAsAllTwentyTwoBytes) {
  std::string bytes(41, '\0');
  bytes.replace(0, 22, "ABCDEFGHIJKLMNOPQRSTUV");
  const DoorRecord record = DecodeRecord(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  EXPECT_EQ(record.NameText(), "ABCDEFGHIJKLMNOPQRSTUV");
  // Matching looks at 20 bytes only.
  EXPECT_TRUE(NamesMatch(record, "abcdefghijklmnopqrst"));
}

TEST(DoorRecordTest, NamesMatchOverTwentyBytesIgnoringAsciiCaseOnly) {
  struct Case {
    const char* stored;
    std::string given;
    bool match;
  } const cases[] = {
      {"Trade", "TRADE", true},
      {"Trade", "trade", true},
      {"Trade", "Trad", false},
      {"Trad", "Trade", false},
      {"Chess", "Chess ", false},
      {"", "", true},
      {"ABCDEFGHIJKLMNOPQRST", "abcdefghijklmnopqrstUVWXY", true},  // cut at 20
      {"\x84rger", "\x84RGER", true},                                // only a-z fold
      {"\x84rger", "\x8Erger", false},                               // code page 437 case is not ASCII
      {"[door]", "{door}", false},                                   // no folding outside letters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " vs " + c.given);
    EXPECT_EQ(NamesMatch(NewRecord(c.stored), c.given), c.match);
  }
}

// zeb-log's check of names that answer to one door keys records by
// MatchKey; zeb finds them by NamesMatch. The two must never drift apart.
TEST(DoorRecordTest, MatchKeysAreEqualExactlyWhenNamesMatch) {
  DoorRecord no_nul;
  no_nul.name.fill('a');
  const DoorRecord records[] = {
      NewRecord("Trade"), NewRecord("TRADE"), NewRecord("Trad"),     NewRecord("Chess "),
      NewRecord(""),      NewRecord("\x84rger"), NewRecord("\x8Erger"), NewRecord("[door]"),
      NewRecord("{door}"), NewRecord("ABCDEFGHIJKLMNOPQRSTUV"), NewRecord("abcdefghijklmnopqrst"),
      no_nul,             NewRecord(std::string(20, 'A')),
  };
  for (const DoorRecord& stored : records) {
    for (const DoorRecord& other : records) {
      const std::string given(other.NameText().substr(0, kMaxNameLength));
      SCOPED_TRACE(std::string(stored.NameText()) + " vs " + given);
      EXPECT_EQ(MatchKey(stored) == MatchKey(other), NamesMatch(stored, given));
    }
  }
}

TEST(DoorRecordTest, NewRecordKeepsFirstTwentyBytesOfTheName) {
  const DoorRecord record = NewRecord("Weekend Chess Tournament");
  EXPECT_EQ(record.NameText(), "Weekend Chess Tourna");
  EXPECT_EQ(record.name[20], 0);
  EXPECT_EQ(record.name[21], 0);
}

TEST(DoorRecordTest, DateTextIsMonthDayAndYearSince1900) {
  struct Case {
    int year, month, day;
    const char* text;
  } const cases[] = {
      {1993, 7, 4, "7/4/93"},      {1999, 12, 31, "12/31/99"}, {2000, 1, 1, "1/1/100"},
      {2023, 7, 4, "7/4/123"},     {2024, 1, 5, "1/5/124"},    {2000, 12, 31, "12/31/100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DateText(c.year, c.month, c.day), c.text);
  }
}

TEST(DoorRecordTest, NineCharacterDateFillsTheFieldWithoutNul) {
  DoorRecord record;
  record.SetLastUsed("12/31/100");
  EXPECT_EQ(std::string(record.last_used.begin(), record.last_used.end()), "12/31/100");
  record.SetLastUsed("7/4/123");
  EXPECT_EQ(std::string(record.last_used.begin(), record.last_used.end()), std::string("7/4/123\0\0", 9));
}

TEST(DoorRecordTest, WholeAverageMinutes) {
  struct Case {
    Figures figures;
    std::uint32_t minutes;
  } const cases[] = {
      {{4, 2700}, 11}, {{2, 1201}, 10}, {{0, 600}, 10}, {{3, 179}, 0}, {{1, 4294967295u}, 71582788},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.figures.accesses << " accesses " << c.figures.seconds << " s");
    EXPECT_EQ(WholeAverageMinutes(Door(c.figures)), c.minutes);
  }
}

}  // namespace
}  // namespace zeb
