#include "graph/selection_order.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

namespace zeb {
namespace {

// Only values greater than 0 beat the selection sort's starting best of 0.
bool Pickable(float value) { return value > 0.0f; }

// A pickable entry, by its number in the replay (see Finish).
struct Pick {
  float value;
  std::uint32_t entry;
};

}  // namespace

// Why the replay in Finish leaves exactly the selection sort's order.
//
// The sort picks the values in descending order, each run of equal values
// in one stretch of passes. While a run of value V is picked, its entries
// stand where earlier passes left them and none of them moves until it is
// picked, so the run comes out in the order of those positions: each pass
// swaps the next of them with the entry at the front, which is never of
// value V unless it is the one picked (it would be the leftmost). Tracking
// where every entry stands therefore replays the sort: one sort by value,
// one sort of positions per run, one swap per pass.
//
// Only the first R passes are wanted, and they write only positions 0 to
// R - 1. An entry moves only when it is picked (to the front) or when it
// stands at the front of a pass (to where the picked entry stood), and every
// front is below R. So an entry that starts at position R or beyond stays
// where it is until it is picked; only the first R entries, the head, can
// be displaced, and only their positions need tracking.
//
// An entry e beyond the head, of value v, is not picked by the first R
// passes once R other entries are sure to be picked before it: those of
// greater value, and those of value v beyond the head that stand before e,
// since they too stay where they are and the run of v takes them first.
// Candidates beyond the head are kept in table order. Whenever there are
// 2R of them, the R-th greatest value T among them is found; the g of
// greater value (g < R) and the first R - g of value T stay, the others go,
// and from then on an entry beyond the head is kept only if its value is
// greater than T. Every entry dropped or refused has R kept ones before it.
// At most R + 2R entries are held, and each entry beyond the head costs one
// comparison, plus its share of a selection over 2R values every R entries
// kept.
SelectionOrderPrefix::SelectionOrderPrefix(std::size_t rows) : rows_(rows) {
  // No rows: no entry is ever needed.
  if (rows_ == 0) floor_ = std::numeric_limits<float>::infinity();
}

void SelectionOrderPrefix::AddToHead(float value) { head_.push_back(RankEntry{value, added_}); }

void SelectionOrderPrefix::AddCandidate(float value) {
  candidates_.push_back(RankEntry{value, added_});
  if (candidates_.size() >= 2 * rows_) Prune();
}

void SelectionOrderPrefix::Prune() {
  std::vector<float>& values = scratch_;
  values.resize(candidates_.size());
  std::transform(candidates_.begin(), candidates_.end(), values.begin(),
                 [](const RankEntry& entry) { return entry.value; });
  const auto rth = values.begin() + static_cast<std::ptrdiff_t>(rows_ - 1);
  std::nth_element(values.begin(), rth, values.end(), std::greater<float>());
  const float boundary = *rth;
  std::size_t equal_kept =
      rows_ - static_cast<std::size_t>(std::count_if(values.begin(), values.end(),
                                                     [boundary](float value) { return value > boundary; }));
  const auto kept_end = std::remove_if(candidates_.begin(), candidates_.end(), [&](const RankEntry& entry) {
    if (entry.value > boundary) return false;
    if (entry.value == boundary && equal_kept > 0) {
      --equal_kept;
      return false;
    }
    return true;
  });
  candidates_.erase(kept_end, candidates_.end());
  floor_ = boundary;
}

std::vector<RankEntry> SelectionOrderPrefix::Finish() const {
  // The replay numbers the head's entries 0 to rows - 1 and the candidates
  // after them; position[e] is where entry e stands, at[p] which entry
  // stands at position p of the first rows.
  const std::size_t rows = head_.size();
  const std::size_t entries = rows + candidates_.size();
  std::vector<std::uint32_t> position(entries);
  std::vector<std::uint32_t> at(rows);
  std::vector<Pick> picks;
  picks.reserve(entries);
  for (std::uint32_t e = 0; e < entries; ++e) {
    const RankEntry& entry = e < rows ? head_[e] : candidates_[e - rows];
    position[e] = entry.record_number;
    if (e < rows) at[e] = e;
    if (Pickable(entry.value)) picks.push_back(Pick{entry.value, e});
  }
  std::sort(picks.begin(), picks.end(), [](const Pick& x, const Pick& y) { return x.value > y.value; });

  std::size_t front = 0;
  for (std::size_t begin = 0; begin < picks.size() && front < rows;) {
    std::size_t end = begin + 1;
    while (end < picks.size() && picks[end].value == picks[begin].value) ++end;
    std::sort(picks.begin() + static_cast<std::ptrdiff_t>(begin), picks.begin() + static_cast<std::ptrdiff_t>(end),
              [&position](const Pick& x, const Pick& y) { return position[x.entry] < position[y.entry]; });
    for (std::size_t k = begin; k < end && front < rows; ++k, ++front) {
      const std::uint32_t pick = picks[k].entry;
      const std::uint32_t from = position[pick];
      if (from == front) continue;
      // The entry at the front goes where the picked one stood; the picked
      // one is done with.
      const std::uint32_t displaced = at[front];
      at[front] = pick;
      position[displaced] = from;
      if (from < rows) at[from] = displaced;
    }
    begin = end;
  }

  std::vector<RankEntry> sorted(rows);
  for (std::size_t p = 0; p < rows; ++p) {
    const std::uint32_t e = at[p];
    sorted[p] = e < rows ? head_[e] : candidates_[e - rows];
  }
  return sorted;
}

void SelectionOrderSort(std::vector<RankEntry>& table) {
  SelectionOrderPrefix prefix(table.size());
  for (const RankEntry& entry : table) prefix.Add(entry.value);
  // The prefix numbers the entries by their positions in `table`.
  const std::vector<RankEntry> order = prefix.Finish();
  std::vector<RankEntry> sorted(table.size());
  for (std::size_t p = 0; p < order.size(); ++p) sorted[p] = table[order[p].record_number];
  table = std::move(sorted);
}

void PlainSelectionSort(std::vector<RankEntry>& table, std::size_t passes) {
  for (std::size_t i = 0; i < table.size() && i < passes; ++i) {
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

}  // namespace zeb
