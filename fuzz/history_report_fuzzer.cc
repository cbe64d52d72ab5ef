// zeb-log's reading of a usage history of arbitrary bytes: the gathering by
// period, every report format, the checks and the chart.
//
// Input: a selector byte, then the history's bytes (a torn last record
// included). Bits 0-1 of the selector pick the period length, bit 2 bounds
// the days to those of the first record's year.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "fuzz_input.h"
#include "doorlog/history_record.h"
#include "report/history_chart.h"
#include "report/history_report.h"
#include "report/periods.h"

using zeb::fuzz::Check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  ::tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  const std::uint8_t* history = data + 1;
  const std::size_t records = (size - 1) / zeb::kHistoryRecordSize;

  static constexpr zeb::PeriodLength kLengths[] = {zeb::PeriodLength::kWhole, zeb::PeriodLength::kDay,
                                                   zeb::PeriodLength::kWeek, zeb::PeriodLength::kMonth};
  zeb::HistoryQuery query;
  query.length = kLengths[selector & 3];
  zeb::LocalDays days;
  if ((selector & 4) && records > 0) {
    if (const auto day = days.DayOf(zeb::DecodeHistoryRecord(history).time)) {
      query.first_day = *day;
      query.last_day = *day + 365;
    }
  }

  // What the gathering must add up to, worked out record by record.
  std::uint64_t visits = 0, seconds = 0;
  zeb::HistoryTableGatherer gatherer(query);
  zeb::HistoryChecker checker;
  std::string checked;
  for (std::size_t at = 0; at < records; ++at) {
    const zeb::HistoryRecord record = zeb::DecodeHistoryRecord(history + at * zeb::kHistoryRecordSize);
    Check(zeb::EncodeHistoryRecord(record) == zeb::EncodeHistoryRecord(zeb::DecodeHistoryRecord(
                                                   zeb::EncodeHistoryRecord(record).data())));
    gatherer.Add(record);
    (void)checker.Add(record, at, &checked);
    const auto day = days.DayOf(record.time);
    if (!day || (query.first_day && (*day < *query.first_day || *day > *query.last_day))) continue;
    if (record.kind == static_cast<std::uint8_t>(zeb::HistoryKind::kIn)) ++visits;
    if (record.kind == static_cast<std::uint8_t>(zeb::HistoryKind::kOut)) seconds += record.seconds;
  }
  (void)checker.Finish((size - 1) % zeb::kHistoryRecordSize, records, &checked);

  const zeb::HistoryTable table = gatherer.Finish();
  std::uint64_t gathered_visits = 0, gathered_seconds = 0;
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    const zeb::PeriodRow& row = table.rows[i];
    Check(row.period < table.periods.size() && row.door < table.doors.size());
    const zeb::Period& period = table.periods[row.period];
    Check(period.first_day <= period.last_day);
    if (i > 0) {
      const zeb::PeriodRow& before = table.rows[i - 1];
      Check(before.period < row.period || (before.period == row.period && before.door < row.door));
    }
    gathered_visits += row.visits;
    gathered_seconds += row.seconds;
  }
  // Records are left out only beyond the bound on doors, or when they come
  // after their period was handed over, which only a record more than a
  // clock step back can.
  const zeb::HistoryLeftOut& left_out = gatherer.left_out();
  if (!left_out.any()) Check(gathered_visits == visits && gathered_seconds == seconds);
  Check(gathered_visits <= visits && gathered_seconds <= seconds);
  if (checked.find(" s before an earlier record's") == std::string::npos) Check(left_out.out_of_order == 0);
  for (std::size_t i = 1; i < table.periods.size(); ++i) {
    Check(table.periods[i - 1].last_day < table.periods[i].first_day);
  }

  std::string report;
  for (const zeb::LogFormat format : {zeb::LogFormat::kTable, zeb::LogFormat::kCsv, zeb::LogFormat::kJson}) {
    zeb::AppendHistoryReport(format, table, &report);
  }
  if (!table.periods.empty()) (void)zeb::PeriodRecords(table, 0);
  Check(zeb::BuildHistoryChart(table, "Door usage").size() <= zeb::kMostChartBytes);
  return 0;
}
