// The ranking alone: RankingBuilder over a whole log and SelectionOrderSort,
// at 100, 10,000 and 100,000 doors, by time and by accesses.
//
// Before any timing the binary checks that SelectionOrderSort leaves exactly
// the order of PlainSelectionSort, on random tables full of equal values, at
// every size where the quadratic sort is affordable; a difference ends the
// run with exit code 1 before a single figure is printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "doorlog/door_record.h"
#include "graph/ranking.h"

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

std::vector<zeb::RankEntry> Unsorted(bool by_time, const std::vector<zeb::DoorRecord>& log) {
  // The builder's table in log order is the sorted table put back in order
  // of record number.
  zeb::RankingBuilder builder(by_time);
  for (const zeb::DoorRecord& record : log) builder.Add(record);
  std::vector<zeb::RankEntry> sorted = builder.Finish(0).table;
  std::vector<zeb::RankEntry> table(sorted.size());
  for (const zeb::RankEntry& entry : sorted) table[entry.record_number] = entry;
  return table;
}

// Empty when both sorts agree on `table`, else where they first part.
std::string Disagreement(const std::vector<zeb::RankEntry>& table) {
  std::vector<zeb::RankEntry> fast = table;
  std::vector<zeb::RankEntry> plain = table;
  zeb::SelectionOrderSort(fast);
  zeb::PlainSelectionSort(plain);
  for (std::size_t i = 0; i < table.size(); ++i) {
    // Bit for bit, so that a NaN matches itself.
    if (fast[i].record_number != plain[i].record_number ||
        std::memcmp(&fast[i].value, &plain[i].value, sizeof(float)) != 0) {
      return "position " + std::to_string(i) + " holds record " + std::to_string(fast[i].record_number) +
             " instead of " + std::to_string(plain[i].record_number);
    }
  }
  return "";
}

// True when SelectionOrderSort matched the plain selection sort everywhere.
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
          std::fprintf(stderr, "SelectionOrderSort differs from the plain selection sort (%zu doors, %s, seed %u): %s\n",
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
          std::fprintf(stderr, "SelectionOrderSort differs from the plain selection sort (%zu entries from a pool of %zu values, seed %u): %s\n",
                       n, pool.size(), static_cast<unsigned>(seed), where.c_str());
          agreed = false;
        }
      }
    }
  }
  return agreed;
}

void BM_Ranking(benchmark::State& state, bool by_time) {
  const auto doors = static_cast<std::size_t>(state.range(0));
  const std::vector<zeb::DoorRecord> log = RandomLog(doors, 20240611);
  for (auto _ : state) {
    zeb::RankingBuilder builder(by_time);
    for (const zeb::DoorRecord& record : log) builder.Add(record);
    zeb::Ranking ranking = builder.Finish(20);
    benchmark::DoNotOptimize(ranking.table.data());
    benchmark::ClobberMemory();
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK_CAPTURE(BM_Ranking, by_time, kByTime)->Arg(100)->Arg(10000)->Arg(100000)->Complexity(benchmark::oNLogN);
BENCHMARK_CAPTURE(BM_Ranking, by_accesses, kByAccesses)->Arg(100)->Arg(10000)->Arg(100000)->Complexity(benchmark::oNLogN);

}  // namespace

int main(int argc, char** argv) {
  if (!CheckSelectionOrder()) {
    std::fprintf(stderr, "FAILED: the ranking's order is not the selection sort's\n");
    return 1;
  }
  std::fprintf(stderr, "SelectionOrderSort matches the plain selection sort on every checked table\n");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
