// Ranking the doors of the log and the one bar scale they all share.
//
// Every record gets a rank value in single precision. Ranking by time, the
// value is the total seconds plus 1 - 1/a (a = effective accesses), so that
// doors of equal time are ordered by their accesses; ranking by accesses it
// is a plus 1 - 1/total_seconds (just a for a door with no time), so that
// doors of equal count are ordered by their time. Rounding to single
// precision limits both tie-breaks for large figures: equal values then tie
// and keep the order the selection sort leaves them in.
//
// The scale maximum is the largest effective access count or fractional
// average minutes of any record, listed or not; both bars of every listed
// door use bar_width / maximum, rounded to single precision, so the longest
// bar may fall one cell short of bar_width.
#ifndef ZEB_GRAPH_RANKING_H_
#define ZEB_GRAPH_RANKING_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "doorlog/door_record.h"

namespace zeb {

inline constexpr int kMinNameWidth = 10;
// name_width + bar_width: the visible width of an accesses line up to the
// end of its bar, less the two spaces between name and bar.
inline constexpr int kNameAndBarWidth = 66;

struct RankEntry {
  float value;
  std::uint32_t record_number;
};

struct Ranking {
  int name_width = kMinNameWidth;  // longest NameText() in the log, at least 10
  int bar_width = kNameAndBarWidth - kMinNameWidth;
  float maximum = 0.0f;  // scale maximum
  float scale = 0.0f;    // bar_width / maximum in single precision; 0 for an empty log
  int rows = 0;          // doors listed: the first `rows` entries of `table`
  std::vector<RankEntry> table;  // every record of the log, ranked
};

// Collects the rank values and the scale over the whole log. Feed every
// record in log order (record numbers count from 0), then call Finish once.
class RankingBuilder {
 public:
  explicit RankingBuilder(bool by_time);

  // Makes room for `records` records in one step; optional.
  void Reserve(std::size_t records);

  void Add(const DoorRecord& record);

  // Sorts the table and limits the rows to `max_rows`; zero or negative
  // lists nothing.
  Ranking Finish(std::int16_t max_rows);

 private:
  bool by_time_;
  Ranking ranking_;
};

// Sorts `table` into descending order of value, leaving exactly the order the
// selection sort of PlainSelectionSort leaves, equal values included, in
// O(n log n).
void SelectionOrderSort(std::vector<RankEntry>& table);

// The selection sort that fixes the order of equal values: pass i swaps
// position i with the leftmost entry of greatest value among positions i to
// n - 1, counting only values greater than 0. An entry of value 0 is never
// picked; it moves only when it stands where a pass picks another entry.
// O(n^2); kept as the reference for SelectionOrderSort.
void PlainSelectionSort(std::vector<RankEntry>& table);

// Cells of the accesses bar: trunc(a * scale).
int AccessesBarLength(const Ranking& ranking, const DoorRecord& record);

// Cells of the minutes bar: trunc(WholeAverageMinutes * scale).
int MinutesBarLength(const Ranking& ranking, const DoorRecord& record);

// (total_seconds / a) / 60 in integer division: the minutes the graph shows.
std::uint32_t WholeAverageMinutes(const DoorRecord& record);

}  // namespace zeb

#endif  // ZEB_GRAPH_RANKING_H_
