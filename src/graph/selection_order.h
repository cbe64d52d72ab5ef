// The first rows of the order a plain selection sort leaves a table of
// values in, equal values included, without sorting the rest.
//
// The selection sort: pass i swaps position i with the leftmost entry of
// greatest value among positions i to n - 1, counting only values greater
// than 0. An entry whose value is not greater than 0 (NaN included) is never
// picked; it moves only when it stands where a pass picks another entry.
// Which of several equal values comes first therefore depends on where the
// earlier passes' swaps have left them, and no ordinary sort reproduces it.
//
// Why SelectionOrderPrefix gives exactly the selection sort's first rows.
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
// kept; the replay then runs over the head and the kept candidates.
#ifndef ZEB_GRAPH_SELECTION_ORDER_H_
#define ZEB_GRAPH_SELECTION_ORDER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace zeb {

// An entry of the table: its value and its position in the table as given
// (for the ranking, the record number in the log).
struct RankEntry {
  float value;
  std::uint32_t record_number;
};

namespace selection_order_internal {

// The R-th greatest of `values` (R = rows, at most values.size()) and how
// many values are greater; reorders `values`.
struct Boundary {
  float value;
  std::size_t greater;
};
Boundary RowsBoundary(std::vector<float>& values, std::size_t rows);

// Replays the first `rows` passes over `entries`: the head (entries 0 to
// rows - 1, at positions 0 to rows - 1) and the candidates after it (at
// their record numbers). Returns, for each of the first rows positions, the
// index in `entries` of the entry that ends up there.
std::vector<std::uint32_t> Replay(const std::vector<RankEntry>& entries, std::size_t rows);

}  // namespace selection_order_internal

// What a caller that needs only the order carries with each entry.
struct NoPayload {};

// Takes a table entry by entry, in table order, each with a payload that
// comes back with it, and gives the first `rows` positions of the table as
// the selection sort leaves it: the result of its first `rows` passes. It
// keeps the first `rows` entries and, of the rest, only those that may still
// be picked by one of those passes (a payload is copied only then), so its
// memory grows with `rows` (at most three times `rows` entries), not with
// the table. O(n) for a table of n entries when `rows` is small,
// O(n + rows log rows) in all.
template <typename Payload>
class SelectionOrderPrefix {
 public:
  struct Row {
    RankEntry entry;
    Payload payload;
  };

  explicit SelectionOrderPrefix(std::size_t rows) : rows_(rows) {
    // No rows: no entry is ever needed.
    if (rows_ == 0) floor_ = std::numeric_limits<float>::infinity();
  }

  // The next entry: its record_number is the number of entries added before.
  void Add(float value, const Payload& payload = Payload()) {
    if (added_ < rows_) {
      head_.push_back(Row{RankEntry{value, added_}, payload});
    } else if (value > floor_) {  // false for NaN: never picked
      candidates_.push_back(Row{RankEntry{value, added_}, payload});
      if (candidates_.size() >= 2 * rows_) Prune();
    }
    ++added_;
  }

  // Whether the next entry would be refused if its value is at most
  // `upper_bound`; Skip() then stands for its Add, so that a caller can
  // leave the exact value (and the payload) of most entries of a long table
  // unworked.
  bool Refuses(float upper_bound) const { return added_ >= rows_ && !(upper_bound > floor_); }
  void Skip() { ++added_; }

  // The first min(rows, entries added) positions of the sorted table.
  std::vector<Row> Finish() const {
    std::vector<RankEntry> entries;
    entries.reserve(head_.size() + candidates_.size());
    for (const Row& row : head_) entries.push_back(row.entry);
    for (const Row& row : candidates_) entries.push_back(row.entry);
    const std::vector<std::uint32_t> order = selection_order_internal::Replay(entries, head_.size());
    std::vector<Row> sorted;
    sorted.reserve(order.size());
    for (const std::uint32_t e : order) sorted.push_back(e < head_.size() ? head_[e] : candidates_[e - head_.size()]);
    return sorted;
  }

 private:
  void Prune() {
    scratch_.resize(candidates_.size());
    std::transform(candidates_.begin(), candidates_.end(), scratch_.begin(),
                   [](const Row& row) { return row.entry.value; });
    const selection_order_internal::Boundary boundary = selection_order_internal::RowsBoundary(scratch_, rows_);
    std::size_t equal_kept = rows_ - boundary.greater;
    const auto kept_end = std::remove_if(candidates_.begin(), candidates_.end(), [&](const Row& row) {
      if (row.entry.value > boundary.value) return false;
      if (row.entry.value == boundary.value && equal_kept > 0) {
        --equal_kept;
        return false;
      }
      return true;
    });
    candidates_.erase(kept_end, candidates_.end());
    floor_ = boundary.value;
  }

  std::size_t rows_;
  std::uint32_t added_ = 0;
  std::vector<Row> head_;  // the first rows_ entries of the table
  // Pickable entries beyond the head, in table order, each of which may
  // still be picked by one of the first rows_ passes.
  std::vector<Row> candidates_;
  // An entry beyond the head whose value is not greater than this cannot be
  // picked by the first rows_ passes. 0 at first: values not greater than 0
  // are never picked.
  float floor_ = 0.0f;
  std::vector<float> scratch_;  // the candidates' values, for Prune
};

}  // namespace zeb

#endif  // ZEB_GRAPH_SELECTION_ORDER_H_
