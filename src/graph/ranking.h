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
// The doors listed are the first max_rows positions of the log as a plain
// selection sort by rank value leaves it (graph/selection_order.h); only
// those positions are worked out.
//
// The scale maximum is the largest effective access count or fractional
// average minutes of any record, listed or not; both bars of every listed
// door use bar_width / maximum, rounded to single precision, so the longest
// bar may fall one cell short of bar_width.
#ifndef ZEB_GRAPH_RANKING_H_
#define ZEB_GRAPH_RANKING_H_

#include <cstdint>
#include <vector>

#include "doorlog/door_record.h"
#include "graph/selection_order.h"

namespace zeb {

// The graph's columns. They are the ranking's because the scale of the bars
// is worked out from the width left for them.
inline constexpr int kMinNameWidth = 10;
// name_width + bar_width: the visible width of an accesses line up to the
// end of its bar, less the two spaces between name and bar.
inline constexpr int kNameAndBarWidth = 66;

// A listed door: its place in the ranking and its record as the ranking
// read it.
struct ListedDoor {
  RankEntry entry;
  DoorRecord record;
};

struct Ranking {
  int name_width = kMinNameWidth;  // longest NameText() in the log, at least 10
  int bar_width = kNameAndBarWidth - kMinNameWidth;
  float maximum = 0.0f;
  float scale = 0.0f;    // bar_width / maximum in single precision; 0 for an empty log
  // The doors listed, best first: the first max_rows positions of the
  // ranked log (all of it when shorter).
  std::vector<ListedDoor> listed;
};

// Collects the rank values and the scale over the whole log. Feed every
// record in log order (record numbers count from 0), then call Finish once.
// Memory grows with max_rows, not with the log: only the records that may
// still be listed are kept.
class RankingBuilder {
 public:
  // Zero or negative `max_rows` lists nothing.
  RankingBuilder(bool by_time, std::int16_t max_rows);

  void Add(const DoorRecord& record);

  Ranking Finish();

 private:
  bool by_time_;
  Ranking ranking_;
  SelectionOrderPrefix<DoorRecord> listed_;
};

// Cells of the accesses bar: trunc(a * scale).
int AccessesBarLength(const Ranking& ranking, const DoorRecord& record);

// Cells of the minutes bar: trunc(WholeAverageMinutes * scale).
int MinutesBarLength(const Ranking& ranking, const DoorRecord& record);

}  // namespace zeb

#endif  // ZEB_GRAPH_RANKING_H_
