#include "graph/ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace zeb {
namespace {

constexpr bool kByTime = true;
constexpr bool kByAccesses = false;

struct Figures {
  std::uint16_t accesses;
  std::uint32_t seconds;
};

DoorRecord Door(std::string_view name, std::uint16_t accesses, std::uint32_t seconds) {
  DoorRecord record = NewRecord(name);
  record.times_accessed = accesses;
  record.total_seconds = seconds;
  return record;
}

DoorRecord Door(Figures figures) { return Door("Door", figures.accesses, figures.seconds); }

Ranking Rank(bool by_time, const std::vector<DoorRecord>& log, std::int16_t max_rows = 100) {
  RankingBuilder builder(by_time, max_rows);
  for (const DoorRecord& record : log) builder.Add(record);
  return builder.Finish();
}

Ranking Rank(bool by_time, const std::vector<Figures>& figures, std::int16_t max_rows = 100) {
  std::vector<DoorRecord> log;
  for (const Figures& f : figures) log.push_back(Door(f));
  return Rank(by_time, log, max_rows);
}

std::vector<std::uint32_t> Order(const std::vector<ListedDoor>& listed) {
  std::vector<std::uint32_t> order;
  for (const ListedDoor& door : listed) order.push_back(door.entry.record_number);
  return order;
}

TEST(RankingTest, RanksDoorsInSelectionSortOrder) {
  constexpr std::uint32_t k2p16 = 1u << 16;
  constexpr std::uint32_t k2p20 = 1u << 20;
  constexpr std::uint32_t k2p24 = 1u << 24;
  struct Case {
    const char* name;
    bool by_time;
    std::vector<Figures> log;
    std::vector<std::uint32_t> order;  // record numbers, best first
  } const cases[] = {
      {"accesses, then time breaks the tie", kByAccesses, {{5, 100}, {5, 900}, {7, 0}}, {2, 1, 0}},
      {"time, then accesses break the tie", kByTime, {{2, 600}, {9, 600}, {20, 300}}, {1, 0, 2}},
      {"zero values keep their order", kByTime, {{1, 0}, {4, 900}, {1, 0}}, {1, 0, 2}},
      {"zero values are swapped out of place", kByTime, {{1, 0}, {2, 600}, {1, 0}, {2, 300}}, {1, 3, 2, 0}},
      {"well below 2^20 s accesses still count", kByTime, {{100, k2p16}, {1, k2p16 + 1}}, {1, 0}},
      {"from 2^20 s 100 accesses weigh a second", kByTime, {{100, k2p20}, {1, k2p20 + 1}}, {0, 1}},
      {"from 2^20 s, other log order", kByTime, {{1, k2p20 + 1}, {100, k2p20}}, {0, 1}},
      {"from 2^24 s accesses are lost", kByTime, {{1, k2p24}, {500, k2p24}}, {0, 1}},
      {"small time still breaks the tie", kByAccesses, {{5, 1000}, {5, 2000}}, {1, 0}},
      {"large time no longer breaks the tie", kByAccesses, {{5, 10000000}, {5, 20000000}}, {0, 1}},
      {"large time rounds up to the next count", kByAccesses, {{5, 10000000}, {6, 0}}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Order(Rank(c.by_time, c.log).listed), c.order);
  }
}

TEST(RankingTest, RankValuesInSinglePrecision) {
  struct Case {
    bool by_time;
    Figures figures;
    float value;
  } const cases[] = {
      {kByTime, {4, 2700}, 2700.75f},     {kByTime, {0, 600}, 600.0f},
      {kByTime, {1, 0}, 0.0f},            {kByTime, {1u, 1u << 24}, 16777216.0f},
      {kByTime, {65535, 16777217}, 16777216.0f},
      {kByAccesses, {5, 100}, 5.99f},     {kByAccesses, {7, 0}, 7.0f},
      {kByAccesses, {0, 0}, 1.0f},        {kByAccesses, {5, 10000000}, 6.0f},
      {kByAccesses, {65535, 1}, 65535.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.by_time ? "by time " : "by accesses ") << c.figures.accesses
                                    << " accesses " << c.figures.seconds << " s");
    const Ranking ranking = Rank(c.by_time, std::vector<Figures>{c.figures});
    ASSERT_EQ(ranking.listed.size(), 1u);
    EXPECT_EQ(ranking.listed[0].entry.value, c.value);
  }
}

TEST(RankingTest, NameWidthIsTheLongestNameButAtLeastTen) {
  DoorRecord unterminated;
  std::fill(unterminated.name.begin(), unterminated.name.end(), 'N');
  struct Case {
    const char* name;
    std::vector<DoorRecord> log;
    int name_width;
    int bar_width;
  } const cases[] = {
      {"empty log", {}, 10, 56},
      {"short names", {Door("Chess", 1, 0), Door("0123456789", 1, 0)}, 10, 56},
      {"eleven bytes", {Door("Chess", 1, 0), Door("0123456789A", 1, 0)}, 11, 55},
      {"twenty bytes", {Door("01234567890123456789", 1, 0), Door("Chess", 1, 0)}, 20, 46},
      {"no NUL in the name field", {unterminated}, 22, 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ranking ranking = Rank(kByTime, c.log);
    EXPECT_EQ(ranking.name_width, c.name_width);
    EXPECT_EQ(ranking.bar_width, c.bar_width);
  }
}

TEST(RankingTest, ScaleAndBarLengths) {
  struct Case {
    const char* name;
    std::vector<Figures> log;
    float maximum;
    double scale;
    Figures door;  // the door whose bars are measured
    int accesses_bar;
    int minutes_bar;
  } const cases[] = {
      {"maximum 3 falls a cell short", {{3, 0}, {1, 0}}, 3.0f, 18.666666, {3, 0}, 55, 0},
      {"maximum 7 fills the bar", {{7, 0}, {1, 0}}, 7.0f, 8.0, {7, 0}, 56, 0},
      {"Chess: fractional minutes set the maximum", {{4, 2700}}, 11.25f, 4.977778, {4, 2700}, 19, 54},
      {"seconds per access are cut first", {{2, 1201}}, 10.0f, 5.6, {2, 1201}, 11, 55},
      {"no access counts as one", {{0, 600}}, 10.0f, 5.6, {0, 600}, 5, 55},
      {"smaller door", {{7, 0}, {2, 600}}, 7.0f, 8.0, {2, 600}, 16, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ranking ranking = Rank(kByAccesses, c.log);
    EXPECT_EQ(ranking.maximum, c.maximum);
    EXPECT_NEAR(ranking.scale, c.scale, 5e-7);
    EXPECT_EQ(AccessesBarLength(ranking, Door(c.door)), c.accesses_bar);
    EXPECT_EQ(MinutesBarLength(ranking, Door(c.door)), c.minutes_bar);
  }
}

TEST(RankingTest, RowsAreLimitedByMaxRows) {
  // Listed or not, every door counts for the name width and the scale.
  const std::vector<DoorRecord> log = {Door("Chess", 3, 0), Door("Trade Wars", 2, 0),
                                       Door("A longer door name", 1, 6000)};
  struct Case {
    std::int16_t max_rows;
    std::vector<std::uint32_t> listed;
  } const cases[] = {{0, {}},        {-1, {}},        {-32768, {}},       {1, {0}},
                     {2, {0, 1}},    {3, {0, 1, 2}},  {4, {0, 1, 2}},     {32767, {0, 1, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "max_rows " << c.max_rows);
    const Ranking ranking = Rank(kByAccesses, log, c.max_rows);
    EXPECT_EQ(Order(ranking.listed), c.listed);
    EXPECT_EQ(ranking.name_width, 18);
    EXPECT_EQ(ranking.maximum, 100.0f);
  }
}

TEST(RankingTest, DoorBeyondTheListedRowsStillSetsTheScale) {
  // 6000 s over 2 accesses is 50 minutes: the largest figure, on the door
  // ranked last.
  const std::vector<Figures> log = {{10, 0}, {2, 6000}, {3, 0}};
  const Ranking ranking = Rank(kByAccesses, log, 1);
  EXPECT_EQ(Order(ranking.listed), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(ranking.maximum, 50.0f);
  EXPECT_EQ(AccessesBarLength(ranking, Door(log[0])), 11);
}

TEST(RankingTest, EmptyLogHasNoScale) {
  const Ranking ranking = Rank(kByTime, std::vector<DoorRecord>{}, 10);
  EXPECT_TRUE(ranking.listed.empty());
  EXPECT_EQ(ranking.maximum, 0.0f);
  EXPECT_EQ(ranking.scale, 0.0f);
}

TEST(RankingTest, ListedDoorsCarryTheirRecords) {
  std::vector<DoorRecord> log = {Door("Low", 1, 0), Door("High", 5, 0), Door("Mid", 3, 0)};
  log[1].SetLastUsed("1/5/124");
  const Ranking ranking = Rank(kByAccesses, log, 2);
  ASSERT_EQ(ranking.listed.size(), 2u);
  EXPECT_EQ(ranking.listed[0].record.NameText(), "High");
  EXPECT_EQ(ranking.listed[0].record.LastUsedText(), "1/5/124");
  EXPECT_EQ(ranking.listed[0].record.times_accessed, 5);
  EXPECT_EQ(ranking.listed[1].record.NameText(), "Mid");
}

TEST(RankingTest, RanksEveryDoorOfALongLog) {
  std::vector<Figures> log;
  for (std::uint16_t i = 0; i < 250; ++i) log.push_back({static_cast<std::uint16_t>(i + 1), 0});
  const Ranking ranking = Rank(kByAccesses, log, 32767);
  std::vector<std::uint32_t> expected;
  for (std::uint32_t i = 250; i-- > 0;) expected.push_back(i);
  EXPECT_EQ(Order(ranking.listed), expected);
}

}  // namespace
}  // namespace zeb
