// The order a plain selection sort leaves a table of values in, equal values
// included, and the first rows of that order without sorting the rest.
//
// The selection sort: pass i swaps position i with the leftmost entry of
// greatest value among positions i to n - 1, counting only values greater
// than 0. An entry whose value is not greater than 0 (NaN included) is never
// picked; it moves only when it stands where a pass picks another entry.
// Which of several equal values comes first therefore depends on where the
// earlier passes' swaps have left them, and no ordinary sort reproduces it.
#ifndef ZEB_GRAPH_SELECTION_ORDER_H_
#define ZEB_GRAPH_SELECTION_ORDER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeb {

// An entry of the table: its value and its position in the table as given
// (for the ranking, the record number in the log).
struct RankEntry {
  float value;
  std::uint32_t record_number;
};

// Takes a table entry by entry, in table order, and gives the first `rows`
// positions of the table as the selection sort leaves it: the result of its
// first `rows` passes. It keeps the first `rows` entries and, of the rest,
// only those that may still be picked by one of those passes, so its memory
// grows with `rows` (at most three times `rows` entries), not with the table.
// O(n) for a table of n entries when `rows` is small, O(n + rows log rows)
// in all.
class SelectionOrderPrefix {
 public:
  explicit SelectionOrderPrefix(std::size_t rows);

  // The next entry: its record_number is the number of entries added before.
  void Add(float value) {
    if (added_ < rows_) {
      AddToHead(value);
    } else if (value > floor_) {  // false for NaN: never picked
      AddCandidate(value);
    }
    ++added_;
  }

  // The first min(rows, entries added) positions of the sorted table.
  std::vector<RankEntry> Finish() const;

 private:
  void AddToHead(float value);
  void AddCandidate(float value);
  void Prune();

  std::size_t rows_;
  std::uint32_t added_ = 0;
  std::vector<RankEntry> head_;  // the first rows_ entries of the table
  // Pickable entries beyond the head, in table order, each of which may
  // still be picked by one of the first rows_ passes.
  std::vector<RankEntry> candidates_;
  // An entry beyond the head whose value is not greater than this cannot be
  // picked by the first rows_ passes. 0 at first: values not greater than 0
  // are never picked.
  float floor_ = 0.0f;
  std::vector<float> scratch_;  // the candidates' values, for Prune
};

// Sorts `table` into exactly the order the selection sort leaves it in,
// O(n log n).
void SelectionOrderSort(std::vector<RankEntry>& table);

// The selection sort itself, its first `passes` passes (all of them by
// default), O(n * passes); the reference for the two above.
void PlainSelectionSort(std::vector<RankEntry>& table, std::size_t passes = SIZE_MAX);

}  // namespace zeb

#endif  // ZEB_GRAPH_SELECTION_ORDER_H_
