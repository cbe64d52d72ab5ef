// The sysop's chart of the history: per door, visits and minutes in each
// period, as a standalone SVG picture.
#ifndef ZEB_REPORT_HISTORY_CHART_H_
#define ZEB_REPORT_HISTORY_CHART_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "platform/file.h"
#include "report/history_report.h"
#include "report/history_table.h"

namespace zeb {

// The doors the chart draws one by one; the others (those with fewer
// visits, on a tie fewer seconds, on a tie used later) share one series.
inline constexpr std::size_t kChartDoors = 8;

// The most periods a chart draws: one for each pixel across its plot, as a
// period drawn narrower than a pixel cannot be seen. A longer span draws
// its last kChartPeriods periods. With at most kChartDoors + 1 series, a
// chart is then at most kMostChartBytes long, whatever the history.
inline constexpr std::size_t kChartPeriods = 856;
inline constexpr std::size_t kMostChartBytes = 1024 * 1024;

// One line of a chart: a door, or the other doors together, by period.
struct ChartSeries {
  std::string name;         // a door's name as the log stores it (code page 437)
  std::size_t others = 0;   // for the other doors together, how many they are; else 0
  std::vector<std::uint64_t> visits, seconds;  // by period drawn
};

// What a chart draws: the periods' labels (at most kChartPeriods) and the
// series (at most kChartDoors doors, in rank order, then the others).
struct HistoryChartData {
  PeriodLength length = PeriodLength::kWhole;
  std::vector<std::string> labels;  // code page 437, as the table's
  std::vector<ChartSeries> series;
};

// The chart's data of a gathered table: its last kChartPeriods periods,
// its doors ranked over all of its rows. A period without a row counts as
// zero.
HistoryChartData ChartDataOf(const HistoryTable& table);

// A complete SVG 1.1 document (UTF-8) of `data`, headed by `title` (UTF-8):
// two panels sharing the periods as their x axis, visits per period above
// and minutes per period below, with a line per series (a bar per series
// when there is one period) and a legend of the doors' names, "other doors
// (N)" for the others. Data without periods or series gives a document that
// says there is nothing to show.
//
// Names are shown converted from code page 437 as zeb-log's table shows
// them (a control byte as \xHH text, a backslash doubled); the title is shown
// the same way, each byte of it that is not well-formed UTF-8 as \xHH. The
// document holds no script, font file or reference to anything outside it,
// and its numbers are the same on every system and in every locale.
std::string DrawHistoryChart(const HistoryChartData& data, std::string_view title);

// DrawHistoryChart(ChartDataOf(table), title).
std::string BuildHistoryChart(const HistoryTable& table, std::string_view title);

// A chart of a history file and what it leaves out.
struct HistoryChart {
  std::string svg;
  HistoryLeftOut left_out;
  std::int64_t periods = 0;  // in the span of the report
  std::size_t drawn = 0;     // of them, the last ones
  std::uint64_t records = 0; // read (before the read that failed, where one did)
};

// The chart of `history` for `query`, its memory within
// HistoryDoors::kMostDoors doors and the series drawn, whatever the
// history. A first reading from the start ranks the doors over all the
// periods and finds the span; it holds the rows of the last periods while
// they are few (those of a board's doors), or else a second reading of the
// records the first one read (not those added since), the same gathering
// again, takes the drawn series of the drawn periods.
Status ChartHistory(File& history, const HistoryQuery& query, std::string_view title, HistoryChart* chart);

}  // namespace zeb

#endif  // ZEB_REPORT_HISTORY_CHART_H_
