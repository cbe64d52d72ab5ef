// The sysop's chart of the history: per door, visits and minutes in each
// period, as a standalone SVG picture.
#ifndef ZEB_REPORT_HISTORY_CHART_H_
#define ZEB_REPORT_HISTORY_CHART_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "report/history_table.h"

namespace zeb {

// The doors the chart draws one by one; the others (those with fewer
// visits, on a tie fewer seconds, on a tie used later) share one series.
inline constexpr std::size_t kChartDoors = 8;

// A complete SVG 1.1 document (UTF-8) of `table`, headed by `title`
// (UTF-8): two panels sharing the periods as their x axis, visits per period
// above and minutes per period below, with a line per door (a bar per door
// when there is one period) and a legend of the doors' names. With more than
// kChartDoors doors, the kChartDoors with the most visits are drawn and the
// rest are summed as "other doors (N)". A period without a row counts as
// zero. A table without periods or rows gives a document that says there
// is nothing to show.
//
// Names are shown converted from code page 437 as zeb-log's table shows
// them (a control byte as \xHH text, a backslash doubled); the title is shown
// the same way, each byte of it that is not well-formed UTF-8 as \xHH. The
// document holds no script, font file or reference to anything outside it,
// and its numbers are the same on every system and in every locale.
std::string BuildHistoryChart(const HistoryTable& table, std::string_view title);

}  // namespace zeb

#endif  // ZEB_REPORT_HISTORY_CHART_H_
