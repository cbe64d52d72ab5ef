// The ranking alone: RankingBuilder over a whole log, listing the 20 doors a
// board typically lists and the most the settings allow, at 100 to
// 1,000,000 doors, by time and by accesses; Google Benchmark reports the
// growth it fits.
//
// Before any timing the binary checks that the ranking lists exactly the
// first rows of PlainSelectionSort's order, and that SelectionOrderSort
// leaves exactly its whole order, on random tables full of equal values, at
// every size where the quadratic sort is affordable; a difference ends the
// run with exit code 1 before a single figure is printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "doorlog/door_record.h"
#include "graph/ranking.h"
#include "graph/reference_sorts.h"

namespace {

constexpr bool kByTime = true;
constexpr bool kByAccesses = false;

// A log like a board's after a while: many doors entered once and left at
// once (equal values, and zero values when ranking by time), the rest spread
// over a few hundred accesses and whole minutes, so equal values abound.
std::vector<zeb::DoorRecord> RandomLog(std::size_t doors, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> accesses(1, 400);
  std::uniform_int_distribution<int> minutes(0, 90);
  std::vector<zeb::DoorRecord> log;
  log.reserve(doors);
  for (std::size_t i = 0; i < doors; ++i) {
    zeb::DoorRecord record = zeb::NewRecord("Door " + std::to_string(i));
    switch (kind(random)) {
      case 0:
      case 1:
      case 2:
        record.times_accessed = 1;  // one access, no time
        break;
      case 3:
        record.times_accessed = 0;  // counts as one access
        break;
      case 4:
        record.times_accessed = static_cast<std::uint16_t>(1 + kind(random) % 3);
        record.total_seconds = 600;
        break;
      default:
        record.times_accessed = static_cast<std::uint16_t>(accesses(random));
        record.total_seconds = record.times_accessed * 60u * static_cast<std::uint32_t>(minutes(random));
        break;
    }
    log.push_back(record);
  }
  return log;
}

// The rank values the builder gives `log`, in log order: with every door
// listed, the listed doors put back in order of record number.
std::vector<zeb::RankEntry> Unsorted(bool by_time, const std::vector<zeb::DoorRecord>& log) {
  zeb::RankingBuilder builder(by_time, std::numeric_limits<std::int16_t>::max());
  for (const zeb::DoorRecord& record : log) builder.Add(record);
  const std::vector<zeb::ListedDoor> sorted = builder.Finish().listed;
  std::vector<zeb::RankEntry> table(sorted.size());
  for (const zeb::ListedDoor& door : sorted) table[door.entry.record_number] = door.entry;
  return table;
}

bool SameEntry(const zeb::RankEntry& x, const zeb::RankEntry& y) {
  // Bit for bit, so that a NaN matches itself.
  return x.record_number == y.record_number && std::memcmp(&x.value, &y.value, sizeof(float)) == 0;
}

// Empty when the whole sort and the first rows taken while streaming agree
// with the plain selection sort on `table`, else where they first part.
std::string Disagreement(const std::vector<zeb::RankEntry>& table) {
  std::vector<zeb::RankEntry> plain = table;
  zeb::PlainSelectionSort(plain);
  std::vector<zeb::RankEntry> whole = table;
  zeb::SelectionOrderSort(whole);
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!SameEntry(whole[i], plain[i])) {
      return "whole sort: position " + std::to_string(i) + " holds record " + std::to_string(whole[i].record_number) +
             " instead of " + std::to_string(plain[i].record_number);
    }
  }
  for (const std::size_t rows : {std::size_t{1}, std::size_t{3}, std::size_t{20}, table.size() / 2}) {
    zeb::SelectionOrderPrefix<zeb::NoPayload> prefix(rows);
    for (const zeb::RankEntry& entry : table) prefix.Add(entry.value);
    std::vector<zeb::RankEntry> first;
    for (const auto& row : prefix.Finish()) first.push_back(row.entry);
    if (first.size() != std::min(rows, table.size())) return "first " + std::to_string(rows) + " rows: wrong count";
    for (std::size_t i = 0; i < first.size(); ++i) {
      if (!SameEntry(first[i], plain[i])) {
        return "first " + std::to_string(rows) + " rows: position " + std::to_string(i) + " holds record " +
               std::to_string(first[i].record_number) + " instead of " + std::to_string(plain[i].record_number);
      }
    }
  }
  return "";
}

// True when the ranking's order matched the plain selection sort everywhere.
bool CheckSelectionOrder() {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 70; ++n) sizes.push_back(n);
  for (std::size_t n : {100, 127, 128, 129, 1000, 1024, 1025, 4096, 10000, 20000}) sizes.push_back(n);

  bool agreed = true;
  std::uint32_t seed = 1;
  for (const std::size_t n : sizes) {
    const int rounds = n <= 70 ? 40 : (n <= 1025 ? 8 : 1);
    for (int round = 0; round < rounds; ++round, ++seed) {
      const std::vector<zeb::DoorRecord> log = RandomLog(n, seed);
      for (const bool by_time : {kByTime, kByAccesses}) {
        const std::string where = Disagreement(Unsorted(by_time, log));
        if (!where.empty()) {
          std::fprintf(stderr, "The ranking differs from the plain selection sort (%zu doors, %s, seed %u): %s\n",
                       n, by_time ? "by time" : "by accesses", static_cast<unsigned>(seed), where.c_str());
          agreed = false;
        }
      }
      // Bare tables drawn from three values, zero among them, and from
      // values no log holds but a table may: never picked (negative, NaN)
      // or above every other (infinity).
      const std::vector<float> pools[] = {
          {0.0f, 0.5f, 1.0f},
          {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
           std::numeric_limits<float>::denorm_min(), 1.0f, 1.0f, 3.0f},
      };
      for (const std::vector<float>& pool : pools) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
        std::vector<zeb::RankEntry> table;
        for (std::size_t i = 0; i < n; ++i) table.push_back(zeb::RankEntry{pool[pick(random)], static_cast<std::uint32_t>(i)});
        if (const std::string where = Disagreement(table); !where.empty()) {
          std::fprintf(stderr, "The selection order differs from the plain selection sort (%zu entries from a pool of %zu values, seed %u): %s\n",
                       n, pool.size(), static_cast<unsigned>(seed), where.c_str());
          agreed = false;
        }
      }
    }
  }
  return agreed;
}

void BM_Ranking(benchmark::State& state, bool by_time, std::int16_t max_rows) {
  const auto doors = static_cast<std::size_t>(state.range(0));
  const std::vector<zeb::DoorRecord> log = RandomLog(doors, 20240611);
  for (auto _ : state) {
    zeb::RankingBuilder builder(by_time, max_rows);
    for (const zeb::DoorRecord& record : log) builder.Add(record);
    zeb::Ranking ranking = builder.Finish();
    benchmark::DoNotOptimize(ranking.listed.data());
    benchmark::ClobberMemory();
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK_CAPTURE(BM_Ranking, by_time_20_rows, kByTime, 20)
    ->RangeMultiplier(10)->Range(100, 1000000)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_Ranking, by_accesses_20_rows, kByAccesses, 20)
    ->RangeMultiplier(10)->Range(100, 1000000)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_Ranking, by_time_32767_rows, kByTime, 32767)
    ->RangeMultiplier(10)->Range(100, 1000000)->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
  if (!CheckSelectionOrder()) {
    std::fprintf(stderr, "FAILED: the ranking's order is not the selection sort's\n");
    return 1;
  }
  std::fprintf(stderr, "The ranking, the whole sort and the first rows match the plain selection sort on every checked table\n");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
