#include "graph/ranking.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace zeb {
namespace {

// Only values greater than 0 beat the selection sort's starting best of 0.
bool Pickable(float value) { return value > 0.0f; }

// A pickable value and the entry it belongs to.
struct ValueKey {
  std::uint32_t bits;   // OrderBits of the value
  std::uint32_t entry;  // a position in the table
};

// Values greater than 0 (infinity included) order as their bit patterns do.
std::uint32_t OrderBits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Sorts keys[0, n) into ascending order of digits(key), a 32-bit number:
// a radix sort by 11-bit digits, lowest first, in three counting passes;
// a pass whose digit all keys share is skipped. `scratch` grows to n keys.
template <typename Digits>
void RadixSort(ValueKey* keys, std::size_t n, std::vector<ValueKey>& scratch, Digits digits) {
  constexpr int kDigitBits = 11;
  constexpr std::uint32_t kDigitMask = (1u << kDigitBits) - 1;
  constexpr int kPasses = 3;
  std::vector<std::uint32_t> counts(kPasses << kDigitBits, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t key = digits(keys[i]);
    for (int pass = 0; pass < kPasses; ++pass) {
      ++counts[(static_cast<std::size_t>(pass) << kDigitBits) | ((key >> (pass * kDigitBits)) & kDigitMask)];
    }
  }
  scratch.resize(std::max(scratch.size(), n));
  ValueKey* from = keys;
  ValueKey* to = scratch.data();
  for (int pass = 0; pass < kPasses; ++pass) {
    std::uint32_t* count = counts.data() + (static_cast<std::size_t>(pass) << kDigitBits);
    const int shift = pass * kDigitBits;
    if (count[(digits(from[0]) >> shift) & kDigitMask] == n) continue;
    std::uint32_t start = 0;
    for (std::uint32_t digit = 0; digit <= kDigitMask; ++digit) {
      const std::uint32_t here = count[digit];
      count[digit] = start;
      start += here;
    }
    for (std::size_t i = 0; i < n; ++i) to[count[(digits(from[i]) >> shift) & kDigitMask]++] = from[i];
    std::swap(from, to);
  }
  if (from != keys) std::copy(from, from + n, keys);
}

// Below this many keys a comparison sort is quicker than the radix sort's
// counting.
constexpr std::size_t kRadixSortMin = 512;

// Greatest value first; equal values in any order.
void SortByDescendingValue(std::vector<ValueKey>& keys, std::vector<ValueKey>& scratch) {
  if (keys.size() < kRadixSortMin) {
    std::sort(keys.begin(), keys.end(), [](const ValueKey& x, const ValueKey& y) { return x.bits > y.bits; });
  } else {
    RadixSort(keys.data(), keys.size(), scratch, [](const ValueKey& key) { return ~key.bits; });
  }
}

// Ascending order of the entry field.
void SortByEntry(ValueKey* keys, std::size_t n, std::vector<ValueKey>& scratch) {
  if (std::is_sorted(keys, keys + n, [](const ValueKey& x, const ValueKey& y) { return x.entry < y.entry; })) return;
  if (n < kRadixSortMin) {
    std::sort(keys, keys + n, [](const ValueKey& x, const ValueKey& y) { return x.entry < y.entry; });
  } else {
    RadixSort(keys, n, scratch, [](const ValueKey& key) { return key.entry; });
  }
}

// trunc(figure * scale) formed in double precision, capped at bar_width: a
// consistent record never exceeds it, one read differently the second time
// must not overflow.
int BarLength(const Ranking& ranking, std::uint32_t figure) {
  const double cells = static_cast<double>(figure) * static_cast<double>(ranking.scale);
  if (!(cells < static_cast<double>(ranking.bar_width))) return ranking.bar_width;
  return static_cast<int>(cells);
}

}  // namespace

RankingBuilder::RankingBuilder(bool by_time) : by_time_(by_time) {}

void RankingBuilder::Reserve(std::size_t records) { ranking_.table.reserve(records); }

void RankingBuilder::Add(const DoorRecord& record) {
  const int name_length = static_cast<int>(record.NameText().size());
  ranking_.name_width = std::max(ranking_.name_width, name_length);

  const std::uint32_t a = EffectiveAccesses(record);
  const std::uint32_t seconds = record.total_seconds;
  // Explicit casts pin each rounding to single precision where it belongs.
  float value;
  if (by_time_) {
    const double time = static_cast<double>(static_cast<float>(seconds));
    value = static_cast<float>(time + (1.0 - 1.0 / static_cast<double>(a)));
  } else if (seconds > 0) {
    value = static_cast<float>(static_cast<double>(a) +
                               (1.0 - 1.0 / static_cast<double>(seconds)));
  } else {
    value = static_cast<float>(a);
  }
  const auto record_number = static_cast<std::uint32_t>(ranking_.table.size());
  // Field by field: a whole entry built first is copied through memory.
  RankEntry& entry = ranking_.table.emplace_back();
  entry.value = value;
  entry.record_number = record_number;

  const auto accesses = static_cast<float>(a);
  if (accesses > ranking_.maximum) ranking_.maximum = accesses;
  // The average minutes are at most seconds / 60, and the maximum times 60
  // is exact in double precision: below it they cannot raise the maximum,
  // and the two divisions are skipped.
  if (static_cast<double>(seconds) < static_cast<double>(ranking_.maximum) * 60.0) return;
  // The seconds per access are cut to whole seconds before the minutes keep
  // their fraction.
  const auto minutes = static_cast<float>(static_cast<double>(seconds / a) / 60.0);
  if (minutes > ranking_.maximum) ranking_.maximum = minutes;
}

Ranking RankingBuilder::Finish(std::int16_t max_rows) {
  Ranking ranking = std::move(ranking_);
  ranking_ = Ranking();
  SelectionOrderSort(ranking.table);

  const std::size_t n = ranking.table.size();
  if (max_rows <= 0) {
    ranking.rows = 0;
  } else {
    ranking.rows = static_cast<int>(std::min<std::size_t>(n, static_cast<std::size_t>(max_rows)));
  }

  ranking.bar_width = kNameAndBarWidth - ranking.name_width;
  if (ranking.maximum > 0.0f) {
    ranking.scale = static_cast<float>(static_cast<double>(ranking.bar_width) /
                                       static_cast<double>(ranking.maximum));
  }
  return ranking;
}

// The selection sort picks the values in descending order, each run of
// equal values in one stretch of passes. While a run of value V is picked,
// its entries stand where earlier passes left them and none of them moves
// until it is picked, so the run comes out in the order of those positions;
// each pass swaps the next of them with the entry at the front, which is
// never of value V unless it is the one picked. Tracking where every entry
// stands therefore replays the whole sort in O(n log n): one sort by value,
// one sort of positions per run, one swap per pass.
void SelectionOrderSort(std::vector<RankEntry>& table) {
  constexpr std::uint32_t kNoKey = 0xFFFFFFFF;
  // One key per pickable entry; its `entry` field follows the entry to
  // wherever it stands.
  std::vector<ValueKey> keys;
  keys.reserve(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (Pickable(table[i].value)) keys.push_back(ValueKey{OrderBits(table[i].value), static_cast<std::uint32_t>(i)});
  }
  if (keys.empty()) return;
  std::vector<ValueKey> scratch;
  SortByDescendingValue(keys, scratch);

  // key_at[p]: the key of the entry standing at position p, or kNoKey.
  std::vector<std::uint32_t> key_at(table.size(), kNoKey);
  for (std::size_t k = 0; k < keys.size(); ++k) key_at[keys[k].entry] = static_cast<std::uint32_t>(k);

  std::size_t front = 0;
  for (std::size_t begin = 0; begin < keys.size();) {
    std::size_t end = begin + 1;
    while (end < keys.size() && keys[end].bits == keys[begin].bits) ++end;
    SortByEntry(keys.data() + begin, end - begin, scratch);
    for (std::size_t k = begin; k < end; ++k, ++front) {
      const std::uint32_t pick = keys[k].entry;
      if (pick == front) continue;
      std::swap(table[front], table[pick]);
      // The entry at the front goes where the picked one stood; the picked
      // one is done with, and its key is not looked at again.
      const std::uint32_t displaced = key_at[front];
      key_at[pick] = displaced;
      if (displaced != kNoKey) keys[displaced].entry = pick;
    }
    begin = end;
  }
}

void PlainSelectionSort(std::vector<RankEntry>& table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    float best = 0.0f;
    std::size_t pick = i;
    for (std::size_t j = i; j < table.size(); ++j) {
      if (table[j].value > best) {
        best = table[j].value;
        pick = j;
      }
    }
    std::swap(table[i], table[pick]);
  }
}

int AccessesBarLength(const Ranking& ranking, const DoorRecord& record) {
  return BarLength(ranking, EffectiveAccesses(record));
}

int MinutesBarLength(const Ranking& ranking, const DoorRecord& record) {
  return BarLength(ranking, WholeAverageMinutes(record));
}

std::uint32_t WholeAverageMinutes(const DoorRecord& record) {
  return record.total_seconds / EffectiveAccesses(record) / 60u;
}

}  // namespace zeb
