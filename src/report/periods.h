// Calendar arithmetic of the history's reports: local days, ISO weeks,
// months, the dates of the command line. Days are counted from 1970-01-01
// (day 0) in the proleptic Gregorian calendar; the local day of a moment is
// the system's local time zone's.
#ifndef ZEB_REPORT_PERIODS_H_
#define ZEB_REPORT_PERIODS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "report/history_table.h"

namespace zeb {

struct CivilDay {
  std::int64_t year = 1970;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
};

std::int64_t DaysFromCivil(std::int64_t year, int month, int day);
CivilDay CivilFromDays(std::int64_t days);

// "YYYY-MM-DD" of a date that exists; nullopt for anything else.
std::optional<std::int64_t> ParseIsoDate(std::string_view text);
std::string IsoDateText(std::int64_t days);

// The ISO 8601 week of a day: weeks begin on Monday, and week 1 of a year is
// the one that holds its first Thursday, so 28 December is always in the
// last week of its year, which is week 52 or 53.
struct IsoWeek {
  std::int64_t year = 1970;
  int week = 1;
};
IsoWeek IsoWeekOf(std::int64_t days);

// The first day of the period of `length` that holds `days`, the first day
// of the period after it, and the period's label: "2026-12-25", "2026-W52",
// "2026-12". kWhole is one period: `days` itself, and no day after it.
std::int64_t PeriodStart(std::int64_t days, PeriodLength length);
std::int64_t NextPeriodStart(std::int64_t start, PeriodLength length);
std::string PeriodLabel(std::int64_t start, PeriodLength length);

// The period of `length` (not kWhole) that begins on `start`, and the one
// period of kWhole from `first` to `last`: "2026-12-01..2026-12-25", or a
// single date where they are the same day.
Period PeriodFrom(std::int64_t start, PeriodLength length);
Period WholePeriod(std::int64_t first, std::int64_t last);

// The periods of `length` numbered on from one to the next (0 for kWhole):
// the periods from the one holding day `a` to the one holding day `b` are
// PeriodNumber(b) - PeriodNumber(a) + 1.
std::int64_t PeriodNumber(std::int64_t day, PeriodLength length);

// --last N followed by d, w or m: the first day of the last N days, weeks
// (7 N days) or months up to and including `today`. The last N months begin
// the day after the same date N months earlier, which at a month's end is
// that month's last day: on 31 March the last month is 1-31 March, on 30
// April 31 March-30 April. nullopt for text that is not such a span (N from
// 1 to 100000).
std::optional<std::int64_t> FirstDayOfLast(std::string_view span, std::int64_t today);

// The local day of a moment, remembered for the quarter hour it falls in:
// local time changes its offset from UTC only at a quarter hour, and the
// history's moments come in order, so a year of records asks the system for
// its time zone a few thousand times, not once a record. nullopt where the
// system cannot tell the local time.
class LocalDays {
 public:
  std::optional<std::int64_t> DayOf(std::int64_t seconds);

 private:
  std::optional<std::int64_t> quarter_;
  std::optional<std::int64_t> day_;
};

}  // namespace zeb

#endif  // ZEB_REPORT_PERIODS_H_
