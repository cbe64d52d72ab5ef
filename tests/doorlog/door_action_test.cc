#include "doorlog/door_action.h"

#include <gtest/gtest.h>

#include <string>

namespace zeb {
namespace {

TEST(ParseSetFiguresTest, CountIsCutToSixteenBits) {
  EXPECT_EQ(ParseSetFigures("65537", "3").count, 1);
  EXPECT_EQ(ParseSetFigures("-1", std::nullopt).count, 65535);
  EXPECT_EQ(ParseSetFigures("10", std::nullopt).minutes, 0);
}

TEST(ApplyActionTest, SetStoresCountAndSixtyTimesMinutesTimesCountWrapping) {
  struct Case {
    std::uint16_t count;
    std::int32_t minutes;
    std::uint32_t total;
  } const cases[] = {
      {10, 5, 3000},
      {10, 0, 0},
      {65535, -1, 4291035196u},         // -(60 * 65535) mod 2^32
      {1000, 100000, 1705032704u},       // 6,000,000,000 mod 2^32
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.minutes));
    DoorRecord record = NewRecord("Chess");
    record.start_time = 99;
    ApplyAction(Action::kSet, ActionTime{1000, "7/4/123"}, SetFigures{c.count, c.minutes}, record);
    EXPECT_EQ(record.times_accessed, c.count);
    EXPECT_EQ(record.total_seconds, c.total);
    EXPECT_EQ(record.start_time, 0);
    EXPECT_EQ(record.LastUsedText(), "7/4/123");
  }
}

TEST(ApplyActionTest, OutAddsTheSignedThirtyTwoBitDifference) {
  struct Case {
    const char* what;
    std::int32_t start_time;
    std::int64_t now;
    std::uint32_t total_before;
    std::uint32_t total_after;
  } const cases[] = {
      {"plain visit", 1000, 1300, 5, 305},
      {"no open visit", 0, 1300, 5, 5},
      {"clock set back", 1000, 900, 5, 5},
      {"visit across 2038", 2147483600, 2147483700LL, 0, 100},
      {"start after 2038", -2147483548, 2147483848LL, 0, 100},
      {"total wraps", 1000, 1010, 0xFFFFFFFB, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorRecord record = NewRecord("Chess");
    record.start_time = c.start_time;
    record.total_seconds = c.total_before;
    ApplyAction(Action::kOut, ActionTime{c.now, "1/1/100"}, SetFigures{}, record);
    EXPECT_EQ(record.total_seconds, c.total_after);
    EXPECT_EQ(record.start_time, 0);
    EXPECT_EQ(record.LastUsedText(), "");
  }
}

TEST(ApplyActionTest, InStoresTheClockModuloTwoToTheThirtyTwo) {
  DoorRecord record = NewRecord("Chess");
  record.times_accessed = 65535;
  record.total_seconds = 77;
  ApplyAction(Action::kIn, ActionTime{2147483648LL + 10, "1/19/138"}, SetFigures{}, record);
  EXPECT_EQ(record.start_time, -2147483648 + 10);
  EXPECT_EQ(record.times_accessed, 0);  // wraps
  EXPECT_EQ(record.total_seconds, 77u);
  EXPECT_EQ(record.LastUsedText(), "1/19/138");
}

}  // namespace
}  // namespace zeb
