#include "graph/reference_sorts.h"

#include <utility>

namespace zeb {

void SelectionOrderSort(std::vector<RankEntry>& table) {
  SelectionOrderPrefix<NoPayload> prefix(table.size());
  for (const RankEntry& entry : table) prefix.Add(entry.value);
  // The prefix numbers the entries by their positions in `table`.
  std::vector<RankEntry> sorted;
  sorted.reserve(table.size());
  for (const auto& row : prefix.Finish()) sorted.push_back(table[row.entry.record_number]);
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
