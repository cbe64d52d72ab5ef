// Whole sorts of a rank table into the selection sort's order, to check the
// selection-order engine (graph/selection_order.h) against: the tests and
// the ranking benchmark use them; no program does.
#ifndef ZEB_TESTS_GRAPH_REFERENCE_SORTS_H_
#define ZEB_TESTS_GRAPH_REFERENCE_SORTS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graph/selection_order.h"

namespace zeb {

// Sorts `table` into exactly the order the selection sort leaves it in,
// O(n log n), through SelectionOrderPrefix.
void SelectionOrderSort(std::vector<RankEntry>& table);

// The selection sort itself, its first `passes` passes (all of them by
// default), O(n * passes); the reference for the engine and the sort above.
void PlainSelectionSort(std::vector<RankEntry>& table, std::size_t passes = SIZE_MAX);

}  // namespace zeb

#endif  // ZEB_TESTS_GRAPH_REFERENCE_SORTS_H_
