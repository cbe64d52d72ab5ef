// The selection-order engine against the plain selection sort it stands in
// for: the whole order, and the first rows of it taken while the table
// streams past.
#include "graph/selection_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "graph/ranking.h"
#include "graph/reference_sorts.h"

namespace zeb {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// "" when both tables hold the same entries in the same order, values bit
// for bit (so that a NaN matches itself).
std::string FirstDifference(const std::vector<RankEntry>& actual, const std::vector<RankEntry>& expected) {
  if (actual.size() != expected.size()) {
    return std::to_string(actual.size()) + " entries instead of " + std::to_string(expected.size());
  }
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i].record_number != expected[i].record_number ||
        std::memcmp(&actual[i].value, &expected[i].value, sizeof(float)) != 0) {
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

struct Pool {
  const char* name;
  std::vector<float> values;
};

// Few values, so that equal values abound; zero and values no log holds but
// a table may: never picked (negative, NaN) or above every other (infinity).
const Pool kPools[] = {
    {"all one value", {1.0f}},
    {"all zero", {0.0f}},
    {"zeros and few values", {0.0f, 0.0f, 0.0f, 0.5f, 600.0f, 600.5f}},
    {"two values", {1.0f, 2.0f}},
    {"many values", {0.0f, 0.25f, 1.0f, 1.5f, 2.0f, 3.0f, 7.0f, 600.0f, 600.75f, 1e6f, 1.6777216e7f}},
    {"never picked and infinity",
     {0.0f, -1.0f, kNaN, kInfinity, std::numeric_limits<float>::denorm_min(), 1.0f, 1.0f, 3.0f}},
};

std::vector<RankEntry> RandomTable(const Pool& pool, std::size_t n, std::mt19937& random) {
  std::uniform_int_distribution<std::size_t> pick(0, pool.values.size() - 1);
  std::vector<RankEntry> table;
  for (std::size_t i = 0; i < n; ++i) table.push_back(RankEntry{pool.values[pick(random)], static_cast<std::uint32_t>(i)});
  return table;
}

// The prefix's rows, each with the record number it was given as payload.
std::vector<RankEntry> Prefix(const std::vector<RankEntry>& table, std::size_t rows) {
  SelectionOrderPrefix<std::uint32_t> prefix(rows);
  for (const RankEntry& entry : table) prefix.Add(entry.value, entry.record_number);
  std::vector<RankEntry> sorted;
  for (const auto& row : prefix.Finish()) {
    EXPECT_EQ(row.payload, row.entry.record_number) << "a payload came back with another entry";
    sorted.push_back(row.entry);
  }
  return sorted;
}

// The first `rows` entries of the plain selection sort's order.
std::vector<RankEntry> PlainPrefix(std::vector<RankEntry> table, std::size_t rows) {
  PlainSelectionSort(table, rows);
  table.resize(std::min(rows, table.size()));
  return table;
}

TEST(SelectionOrderTest, WholeSortMatchesThePlainSelectionSort) {
  std::mt19937 random(20240611);
  for (const Pool& pool : kPools) {
    for (const std::size_t n : Sizes()) {
      SCOPED_TRACE(testing::Message() << pool.name << ", " << n << " entries");
      std::vector<RankEntry> table = RandomTable(pool, n, random);
      std::vector<RankEntry> expected = table;
      PlainSelectionSort(expected);
      SelectionOrderSort(table);
      EXPECT_EQ(FirstDifference(table, expected), "");
    }
  }
}

TEST(SelectionOrderTest, PrefixMatchesTheStartOfThePlainSelectionSort) {
  std::mt19937 random(4242);
  for (const Pool& pool : kPools) {
    for (const std::size_t n : Sizes()) {
      const std::vector<RankEntry> table = RandomTable(pool, n, random);
      std::vector<RankEntry> sorted = table;
      PlainSelectionSort(sorted);
      // No rows, few, about half, one short of the table, all, more.
      for (const std::size_t rows : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{20},
                                     n / 2, n > 0 ? n - 1 : 0, n, n + 1, 2 * n + 3}) {
        SCOPED_TRACE(testing::Message() << pool.name << ", " << n << " entries, " << rows << " rows");
        const std::vector<RankEntry> expected(sorted.begin(), sorted.begin() + std::min(rows, n));
        EXPECT_EQ(FirstDifference(Prefix(table, rows), expected), "");
      }
    }
  }
}

TEST(SelectionOrderTest, PrefixOfSmallTables) {
  struct Case {
    const char* what;
    std::vector<float> values;
    std::size_t rows;
    std::vector<std::uint32_t> order;  // record numbers of the rows
  } const cases[] = {
      {"a tie at the boundary goes to the earliest", {0, 3, 1, 1, 1}, 2, {1, 2}},
      // Record 0 is swapped out to position 3, behind records 1 and 2.
      {"a displaced entry comes after its equals", {1, 1, 1, 9}, 3, {3, 1, 2}},
      {"a displaced entry comes after its equals, all rows", {1, 1, 1, 9}, 4, {3, 1, 2, 0}},
      // Record 0 is swapped out twice; the zero left at position 2 is record 2.
      {"rows beyond the picks hold the zeros the swaps left", {0, 2, 0, 0, 1}, 3, {1, 4, 2}},
      {"nothing pickable leaves the table as it is", {0, -1, kNaN, 0}, 3, {0, 1, 2}},
      {"infinity first, NaN never", {kNaN, 2, kInfinity}, 3, {2, 1, 0}},
      {"more rows than entries", {1, 2}, 5, {1, 0}},
      {"no rows", {1, 2}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<RankEntry> table;
    for (const float value : c.values) table.push_back(RankEntry{value, static_cast<std::uint32_t>(table.size())});
    const std::vector<RankEntry> rows = Prefix(table, c.rows);
    std::vector<std::uint32_t> order;
    for (const RankEntry& entry : rows) order.push_back(entry.record_number);
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(FirstDifference(rows, PlainPrefix(table, c.rows)), "");
  }
}

TEST(SelectionOrderTest, PrefixOfLongTablesWithFewRows) {
  // Long tables put the dropping of entries that can no longer be picked to
  // work: values that rise keep raising the floor, values that fall are
  // refused at once, equal values tie at the boundary again and again.
  constexpr std::size_t kEntries = 50000;
  struct Shape {
    const char* name;
    float (*value)(std::size_t i, std::mt19937& random);
  } const shapes[] = {
      {"rising", [](std::size_t i, std::mt19937&) { return static_cast<float>(i + 1); }},
      {"falling", [](std::size_t i, std::mt19937&) { return static_cast<float>(kEntries - i); }},
      {"rising in steps of 100", [](std::size_t i, std::mt19937&) { return static_cast<float>(i / 100 + 1); }},
      {"one value", [](std::size_t, std::mt19937&) { return 5.0f; }},
      {"three values and zero",
       [](std::size_t, std::mt19937& random) { return static_cast<float>(std::uniform_int_distribution<int>(0, 3)(random)); }},
      {"zeros, then one value late", [](std::size_t i, std::mt19937&) { return i < kEntries - 10 ? 0.0f : 1.0f; }},
  };
  std::mt19937 random(99);
  for (const Shape& shape : shapes) {
    std::vector<RankEntry> table;
    for (std::size_t i = 0; i < kEntries; ++i) table.push_back(RankEntry{shape.value(i, random), static_cast<std::uint32_t>(i)});
    for (const std::size_t rows : {1, 2, 3, 7, 20, 64}) {
      SCOPED_TRACE(testing::Message() << shape.name << ", " << rows << " rows");
      EXPECT_EQ(FirstDifference(Prefix(table, rows), PlainPrefix(table, rows)), "");
    }
  }
}

TEST(SelectionOrderTest, RankingBuilderListsThePlainSelectionSortsFirstRows) {
  // Figures drawn from small pools give many equal values, and zero values
  // when ranking by time.
  const std::uint16_t accesses[] = {0, 1, 1, 1, 2, 3};
  const std::uint32_t seconds[] = {0, 0, 0, 60, 600, 1u << 24};
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> pick(0, 5);
  const auto rank = [](bool by_time, const std::vector<DoorRecord>& log, std::int16_t max_rows) {
    RankingBuilder builder(by_time, max_rows);
    for (const DoorRecord& record : log) builder.Add(record);
    std::vector<RankEntry> listed;
    for (const ListedDoor& door : builder.Finish().listed) listed.push_back(door.entry);
    return listed;
  };
  for (const bool by_time : {true, false}) {
    for (const std::size_t n : Sizes()) {
      std::vector<DoorRecord> log;
      for (std::size_t i = 0; i < n; ++i) {
        DoorRecord record = NewRecord("D");
        record.times_accessed = accesses[pick(random)];
        record.total_seconds = seconds[pick(random)];
        log.push_back(record);
      }
      // With every door listed, sorting the rows by record number restores
      // the table of rank values as it stood before ranking.
      std::vector<RankEntry> sorted = rank(by_time, log, 32767);
      std::sort(sorted.begin(), sorted.end(),
                [](const RankEntry& x, const RankEntry& y) { return x.record_number < y.record_number; });
      ASSERT_EQ(sorted.size(), n);
      PlainSelectionSort(sorted);
      for (const std::int16_t max_rows : {1, 2, 20, 32767}) {
        SCOPED_TRACE(testing::Message() << (by_time ? "by time, " : "by accesses, ") << n << " doors, max_rows "
                                        << max_rows);
        const std::vector<RankEntry> expected(sorted.begin(),
                                              sorted.begin() + std::min<std::size_t>(n, static_cast<std::size_t>(max_rows)));
        EXPECT_EQ(FirstDifference(rank(by_time, log, max_rows), expected), "");
      }
    }
  }
}

}  // namespace
}  // namespace zeb
