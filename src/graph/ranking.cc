#include "graph/ranking.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace zeb {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Only values greater than 0 beat the selection sort's starting best of 0.
bool Pickable(float value) { return value > 0.0f; }

// A tournament tree over the table: each node holds the position of the
// leftmost greatest pickable value below it, or kNone. Finished positions
// are withdrawn, so the root answers each selection pass in O(1) and each
// swap costs two O(log n) updates.
class LeftmostMaxTree {
 public:
  explicit LeftmostMaxTree(const std::vector<RankEntry>& table) : table_(table) {
    while (leaves_ < table.size()) leaves_ *= 2;
    nodes_.assign(2 * leaves_, kNone);
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (Pickable(table[i].value)) nodes_[leaves_ + i] = i;
    }
    for (std::size_t node = leaves_ - 1; node >= 1; --node) Recompute(node);
  }

  std::size_t Best() const { return nodes_[1]; }

  // Takes position i out of every later pass.
  void Withdraw(std::size_t i) {
    nodes_[leaves_ + i] = kNone;
    Rise(leaves_ + i);
  }

  // Re-reads the value at position i after it changed.
  void Refresh(std::size_t i) {
    nodes_[leaves_ + i] = Pickable(table_[i].value) ? i : kNone;
    Rise(leaves_ + i);
  }

 private:
  void Rise(std::size_t node) {
    for (node /= 2; node >= 1; node /= 2) Recompute(node);
  }

  void Recompute(std::size_t node) {
    const std::size_t left = nodes_[2 * node];
    const std::size_t right = nodes_[2 * node + 1];
    if (left == kNone) {
      nodes_[node] = right;
    } else if (right == kNone) {
      nodes_[node] = left;
    } else {
      // Strictly greater, as in the selection sort: the left one wins ties.
      nodes_[node] = table_[right].value > table_[left].value ? right : left;
    }
  }

  const std::vector<RankEntry>& table_;
  std::size_t leaves_ = 1;
  std::vector<std::size_t> nodes_;
};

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
  ranking_.table.push_back(RankEntry{value, record_number});

  const auto accesses = static_cast<float>(a);
  if (accesses > ranking_.maximum) ranking_.maximum = accesses;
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

void SelectionOrderSort(std::vector<RankEntry>& table) {
  LeftmostMaxTree tree(table);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::size_t pick = tree.Best();
    // No pickable value left: the remaining passes would change nothing.
    if (pick == kNone) break;
    std::swap(table[i], table[pick]);
    tree.Withdraw(i);
    if (pick != i) tree.Refresh(pick);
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
