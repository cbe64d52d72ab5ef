#include "graph/selection_order.h"

#include <functional>

namespace zeb {
namespace selection_order_internal {
namespace {

// Only values greater than 0 beat the selection sort's starting best of 0.
bool Pickable(float value) { return value > 0.0f; }

// A pickable entry, by its index in the replay's entries.
struct Pick {
  float value;
  std::uint32_t entry;
};

}  // namespace

Boundary RowsBoundary(std::vector<float>& values, std::size_t rows) {
  const auto rth = values.begin() + static_cast<std::ptrdiff_t>(rows - 1);
  std::nth_element(values.begin(), rth, values.end(), std::greater<float>());
  const float boundary = *rth;
  const auto greater = std::count_if(values.begin(), values.end(), [boundary](float value) { return value > boundary; });
  return Boundary{boundary, static_cast<std::size_t>(greater)};
}

std::vector<std::uint32_t> Replay(const std::vector<RankEntry>& entries, std::size_t rows) {
  // position[e]: where entry e stands; at[p]: which entry stands at
  // position p of the first rows.
  std::vector<std::uint32_t> position(entries.size());
  std::vector<std::uint32_t> at(rows);
  std::vector<Pick> picks;
  picks.reserve(entries.size());
  for (std::uint32_t e = 0; e < entries.size(); ++e) {
    position[e] = entries[e].record_number;
    if (e < rows) at[e] = e;
    if (Pickable(entries[e].value)) picks.push_back(Pick{entries[e].value, e});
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
  return at;
}

}  // namespace selection_order_internal

}  // namespace zeb
