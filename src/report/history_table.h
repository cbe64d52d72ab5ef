// The history gathered by period and door: what zeb-log's reports, the
// period's screen and the chart are made from.
#ifndef ZEB_REPORT_HISTORY_TABLE_H_
#define ZEB_REPORT_HISTORY_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zeb {

// How long each period of a report is. kWhole is one period from the first
// day asked for (or of the history) to the last.
enum class PeriodLength { kWhole, kDay, kWeek, kMonth };

// Days are local calendar days counted from 1970-01-01 (day 0), which may
// be negative.
struct Period {
  std::string label;  // "2026-12-25", "2026-W52" (ISO week), "2026-12", or "2026-12-01..2026-12-25"
  std::int64_t first_day = 0;
  std::int64_t last_day = 0;  // inclusive
};

// One door's figures in one period.
struct PeriodRow {
  std::size_t period = 0;    // index into HistoryTable::periods
  std::size_t door = 0;      // index into HistoryTable::doors
  std::uint64_t visits = 0;  // INs in the period
  std::uint64_t seconds = 0; // seconds credited by the OUTs in the period
  std::int64_t last_use = 0; // calendar seconds of the door's last IN or OUT in the period
  bool open = false;         // its last visit of the period was still open at the period's end
};

struct HistoryTable {
  PeriodLength length = PeriodLength::kWhole;
  // Every period from the first asked for (or with a record) to the last,
  // in order, those without a visit included.
  std::vector<Period> periods;
  // The doors' names as the log stores them (code page 437 bytes, no NUL),
  // in the order of their first IN or OUT in the periods.
  std::vector<std::string> doors;
  // The doors used in each period, by period, then in the order of doors.
  std::vector<PeriodRow> rows;
};

}  // namespace zeb

#endif  // ZEB_REPORT_HISTORY_TABLE_H_
