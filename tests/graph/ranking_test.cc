#include "graph/ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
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
  RankingBuilder builder(by_time);
  for (const DoorRecord& record : log) builder.Add(record);
  return builder.Finish(max_rows);
}

Ranking Rank(bool by_time, const std::vector<Figures>& figures, std::int16_t max_rows = 100) {
  std::vector<DoorRecord> log;
  for (const Figures& f : figures) log.push_back(Door(f));
  return Rank(by_time, log, max_rows);
}

std::vector<std::uint32_t> Order(const std::vector<RankEntry>& table) {
  std::vector<std::uint32_t> order;
  for (const RankEntry& entry : table) order.push_back(entry.record_number);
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
    EXPECT_EQ(Order(Rank(c.by_time, c.log).table), c.order);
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
    ASSERT_EQ(ranking.table.size(), 1u);
    EXPECT_EQ(ranking.table[0].value, c.value);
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

TEST(RankingTest, WholeAverageMinutes) {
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

TEST(RankingTest, RowsAreLimitedByMaxRows) {
  const std::vector<Figures> log = {{3, 0}, {2, 0}, {1, 0}};
  struct Case {
    std::int16_t max_rows;
    int rows;
  } const cases[] = {{0, 0}, {-1, 0}, {-32768, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {32767, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "max_rows " << c.max_rows);
    const Ranking ranking = Rank(kByAccesses, log, c.max_rows);
    EXPECT_EQ(ranking.rows, c.rows);
    // Every door stays ranked, listed or not.
    EXPECT_EQ(ranking.table.size(), 3u);
  }
}

TEST(RankingTest, DoorBeyondTheListedRowsStillSetsTheScale) {
  // 6000 s over 2 accesses is 50 minutes: the largest figure, on the door
  // ranked last.
  const std::vector<Figures> log = {{10, 0}, {2, 6000}, {3, 0}};
  const Ranking ranking = Rank(kByAccesses, log, 1);
  EXPECT_EQ(ranking.rows, 1);
  EXPECT_EQ(Order(ranking.table), (std::vector<std::uint32_t>{0, 2, 1}));
  EXPECT_EQ(ranking.maximum, 50.0f);
  EXPECT_EQ(AccessesBarLength(ranking, Door(log[0])), 11);
}

TEST(RankingTest, EmptyLogHasNoScale) {
  const Ranking ranking = Rank(kByTime, std::vector<DoorRecord>{}, 10);
  EXPECT_EQ(ranking.rows, 0);
  EXPECT_TRUE(ranking.table.empty());
  EXPECT_EQ(ranking.maximum, 0.0f);
  EXPECT_EQ(ranking.scale, 0.0f);
}

TEST(RankingTest, RanksEveryDoorOfALongLog) {
  std::vector<Figures> log;
  for (std::uint16_t i = 0; i < 250; ++i) log.push_back({static_cast<std::uint16_t>(i + 1), 0});
  const Ranking ranking = Rank(kByAccesses, log, 32767);
  EXPECT_EQ(ranking.rows, 250);
  std::vector<std::uint32_t> expected;
  for (std::uint32_t i = 250; i-- > 0;) expected.push_back(i);
  EXPECT_EQ(Order(ranking.table), expected);
}

// "" when both tables hold the same entries in the same order.
std::string FirstDifference(const std::vector<RankEntry>& actual, const std::vector<RankEntry>& expected) {
  if (actual.size() != expected.size()) return "sizes differ";
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i].record_number != expected[i].record_number || actual[i].value != expected[i].value) {
      return "position " + std::to_string(i) + ": record " + std::to_string(actual[i].record_number) +
             " instead of " + std::to_string(expected[i].record_number);
    }
  }
  return "";
}

std::vector<std::size_t> Sizes() {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 40; ++n) sizes.push_back(n);
  for (std::size_t n : {63, 64, 65, 100, 101, 127, 128, 129, 500, 1023, 1024, 1025, 2500, 3000}) {
    sizes.push_back(n);
  }
  return sizes;
}

TEST(SelectionOrderSortTest, MatchesThePlainSelectionSortOnTables) {
  struct Pool {
    const char* name;
    std::vector<float> values;
  } const pools[] = {
      {"all one value", {1.0f}},
      {"all zero", {0.0f}},
      {"zeros and few values", {0.0f, 0.0f, 0.0f, 0.5f, 600.0f, 600.5f}},
      {"two values", {1.0f, 2.0f}},
      {"many values", {0.0f, 0.25f, 1.0f, 1.5f, 2.0f, 3.0f, 7.0f, 600.0f, 600.75f, 1e6f, 1.6777216e7f}},
  };
  std::mt19937 random(20240611);
  for (const Pool& pool : pools) {
    std::uniform_int_distribution<std::size_t> pick(0, pool.values.size() - 1);
    for (const std::size_t n : Sizes()) {
      SCOPED_TRACE(testing::Message() << pool.name << ", " << n << " entries");
      std::vector<RankEntry> table;
      for (std::size_t i = 0; i < n; ++i) {
        table.push_back(RankEntry{pool.values[pick(random)], static_cast<std::uint32_t>(i)});
      }
      std::vector<RankEntry> expected = table;
      PlainSelectionSort(expected);
      SelectionOrderSort(table);
      EXPECT_EQ(FirstDifference(table, expected), "");
    }
  }
}

TEST(SelectionOrderSortTest, RankingBuilderMatchesThePlainSelectionSort) {
  // Figures drawn from small pools give many equal values, and zero values
  // when ranking by time.
  const std::uint16_t accesses[] = {0, 1, 1, 1, 2, 3};
  const std::uint32_t seconds[] = {0, 0, 0, 60, 600, 1u << 24};
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> pick(0, 5);
  for (const bool by_time : {kByTime, kByAccesses}) {
    for (const std::size_t n : Sizes()) {
      SCOPED_TRACE(testing::Message() << (by_time ? "by time, " : "by accesses, ") << n << " doors");
      std::vector<DoorRecord> log;
      for (std::size_t i = 0; i < n; ++i) log.push_back(Door("D", accesses[pick(random)], seconds[pick(random)]));
      const Ranking ranking = Rank(by_time, log);
      // Record numbers are log positions: sorting by them restores the table
      // as it stood before ranking.
      std::vector<RankEntry> expected = ranking.table;
      std::sort(expected.begin(), expected.end(),
                [](const RankEntry& x, const RankEntry& y) { return x.record_number < y.record_number; });
      PlainSelectionSort(expected);
      EXPECT_EQ(FirstDifference(ranking.table, expected), "");
    }
  }
}

}  // namespace
}  // namespace zeb
