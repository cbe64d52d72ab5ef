#include "report/history_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "../support/time_zone.h"
#include "platform/clock.h"

namespace zeb {
namespace {

// The reports' days are local days: these run in UTC.
class HistoryReportTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testing::SetTimeZone("UTC0")); }
};

HistoryRecord Record(std::int64_t time, std::string_view name, HistoryKind kind, std::uint32_t seconds = 0,
                     std::uint16_t count = 0) {
  HistoryRecord record;
  record.time = time;
  std::copy(name.begin(), name.end(), record.name.begin());
  record.kind = static_cast<std::uint8_t>(kind);
  record.seconds = seconds;
  record.count = count;
  return record;
}

constexpr std::int64_t kDec27 = 1798329600;  // 2026-12-27 00:00 UTC, a Sunday
constexpr std::int64_t kHour = 3600, kDay = 86400;

// An evening on either side of the turn of the year: a visit across
// midnight, another spelling of a door's name, a SET that closes a visit,
// an OUT of another node that came in just before the IN it followed.
std::vector<HistoryRecord> Evening() {
  return {
      Record(kDec27 + 23 * kHour + 50 * 60, "Chess", HistoryKind::kIn),
      Record(kDec27 + kDay + 20 * 60, "Chess", HistoryKind::kOut, 1800),
      Record(kDec27 + kDay + 10 * kHour, "Trivia", HistoryKind::kIn),
      Record(kDec27 + kDay + 10 * kHour + 300, "Trivia", HistoryKind::kOut, 300),
      Record(kDec27 + 5 * kDay + 10 * kHour, "chess", HistoryKind::kIn),
      Record(kDec27 + 8 * kDay + 10 * kHour, "Go", HistoryKind::kIn),
      Record(kDec27 + 8 * kDay + 11 * kHour, "Go", HistoryKind::kSet, 600, 2),
      Record(kDec27 + 8 * kDay + 12 * kHour, "Go", HistoryKind::kReset),
      Record(kDec27 + 8 * kDay + 12 * kHour, "Poker", HistoryKind::kReset),
  };
}

std::string Csv(const std::vector<HistoryRecord>& records, const HistoryQuery& query) {
  HistoryTableGatherer gatherer(query);
  for (const HistoryRecord& record : records) gatherer.Add(record);
  std::string out;
  AppendHistoryReport(LogFormat::kCsv, gatherer.Finish(), &out);
  return out;
}

TEST_F(HistoryReportTest, AVisitCountsWhereItBeganAndItsMinutesWhereItEnded) {
  const std::string header = "period,first_day,last_day,door,visits,minutes,seconds,last_use,open\r\n";
  const struct {
    PeriodLength length;
    std::string csv;
  } kCases[] = {
      {PeriodLength::kWhole,
       "2026-12-27..2027-01-04,2026-12-27,2027-01-04,Chess,2,30,1800,2027-01-01 10:00:00,1\r\n"
       "2026-12-27..2027-01-04,2026-12-27,2027-01-04,Trivia,1,5,300,2026-12-28 10:05:00,0\r\n"
       "2026-12-27..2027-01-04,2026-12-27,2027-01-04,Go,1,0,0,2027-01-04 10:00:00,0\r\n"},
      {PeriodLength::kDay,
       "2026-12-27,2026-12-27,2026-12-27,Chess,1,0,0,2026-12-27 23:50:00,1\r\n"
       "2026-12-28,2026-12-28,2026-12-28,Chess,0,30,1800,2026-12-28 00:20:00,0\r\n"
       "2026-12-28,2026-12-28,2026-12-28,Trivia,1,5,300,2026-12-28 10:05:00,0\r\n"
       "2027-01-01,2027-01-01,2027-01-01,Chess,1,0,0,2027-01-01 10:00:00,1\r\n"
       "2027-01-04,2027-01-04,2027-01-04,Go,1,0,0,2027-01-04 10:00:00,0\r\n"},
      {PeriodLength::kWeek,
       "2026-W52,2026-12-21,2026-12-27,Chess,1,0,0,2026-12-27 23:50:00,1\r\n"
       "2026-W53,2026-12-28,2027-01-03,Chess,1,30,1800,2027-01-01 10:00:00,1\r\n"
       "2026-W53,2026-12-28,2027-01-03,Trivia,1,5,300,2026-12-28 10:05:00,0\r\n"
       "2027-W01,2027-01-04,2027-01-10,Go,1,0,0,2027-01-04 10:00:00,0\r\n"},
      {PeriodLength::kMonth,
       "2026-12,2026-12-01,2026-12-31,Chess,1,30,1800,2026-12-28 00:20:00,0\r\n"
       "2026-12,2026-12-01,2026-12-31,Trivia,1,5,300,2026-12-28 10:05:00,0\r\n"
       "2027-01,2027-01-01,2027-01-31,Chess,1,0,0,2027-01-01 10:00:00,1\r\n"
       "2027-01,2027-01-01,2027-01-31,Go,1,0,0,2027-01-04 10:00:00,0\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.length));
    HistoryQuery query;
    query.length = c.length;
    EXPECT_EQ(Csv(Evening(), query), header + c.csv);
  }
}

TEST_F(HistoryReportTest, TheDaysAskedForBoundTheRecordsAndThePeriods) {
  HistoryQuery query;
  query.length = PeriodLength::kDay;
  query.first_day = (kDec27 + kDay) / kDay;
  query.last_day = (kDec27 + 3 * kDay) / kDay;
  HistoryTableGatherer gatherer(query);
  for (const HistoryRecord& record : Evening()) gatherer.Add(record);
  const HistoryTable table = gatherer.Finish();
  // Days without a visit are periods too: a chart draws them as zero.
  ASSERT_EQ(table.periods.size(), 3u);
  EXPECT_EQ(table.periods[0].label, "2026-12-28");
  EXPECT_EQ(table.periods[2].label, "2026-12-30");
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.doors, (std::vector<std::string>{"Chess", "Trivia"}));
  EXPECT_EQ(table.rows[0].seconds, 1800u);
  EXPECT_EQ(table.rows[0].visits, 0u);
}

TEST_F(HistoryReportTest, ASpanOfCenturiesListsOnlyThePeriodsWithRecords) {
  HistoryQuery query;
  query.length = PeriodLength::kDay;
  HistoryTableGatherer gatherer(query);
  gatherer.Add(Record(-9000000000, "Damaged", HistoryKind::kIn));  // the 1680s
  gatherer.Add(Record(kDec27, "Chess", HistoryKind::kIn));
  const HistoryTable table = gatherer.Finish();
  ASSERT_EQ(table.periods.size(), 2u);
  EXPECT_EQ(table.periods[1].label, "2026-12-27");
  EXPECT_EQ(table.rows[1].period, 1u);
  EXPECT_EQ(table.rows[0].last_use, -9000000000);
}

TEST_F(HistoryReportTest, TimesAtTheEndsOfTheFieldAreOnNoDay) {
  constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
  for (const PeriodLength length : {PeriodLength::kWhole, PeriodLength::kDay, PeriodLength::kWeek}) {
    SCOPED_TRACE(static_cast<int>(length));
    HistoryQuery query;
    query.length = length;
    HistoryTableGatherer gatherer(query);
    // A damaged history's times, each in the first or last quarter hour
    // the field holds, around one real visit.
    for (const std::int64_t time : {kLowest, kLowest + 899, kLowest + 900, kHighest - 900, kHighest}) {
      gatherer.Add(Record(time, "Damaged", HistoryKind::kIn));
    }
    gatherer.Add(Record(kDec27, "Chess", HistoryKind::kIn));
    gatherer.Add(Record(kLowest, "Damaged", HistoryKind::kOut, 60));
    const HistoryTable table = gatherer.Finish();
    EXPECT_EQ(table.doors, (std::vector<std::string>{"Chess"}));
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0].visits, 1u);
  }
}

TEST_F(HistoryReportTest, APeriodsRecordsHoldWhatALogRecordCan) {
  HistoryTableGatherer gatherer(HistoryQuery{});
  for (int visit = 0; visit < 70000; ++visit) {
    gatherer.Add(Record(kDec27 + visit, "Busy", HistoryKind::kIn));
    gatherer.Add(Record(kDec27 + visit, "Busy", HistoryKind::kOut, 0xFFFFFFF0u));
  }
  gatherer.Add(Record(kDec27, "Quiet", HistoryKind::kIn));
  const std::vector<DoorRecord> records = PeriodRecords(gatherer.Finish(), 0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].NameText(), "Busy");
  EXPECT_EQ(records[0].times_accessed, 65535u);
  EXPECT_EQ(records[0].total_seconds, 0xFFFFFFFFu);
  EXPECT_EQ(records[0].start_time, 0);
  EXPECT_EQ(records[1].LastUsedText(), "12/27/126");
  EXPECT_EQ(records[1].times_accessed, 1u);
}

// A period is handed over as soon as a record comes a clock step after the
// first record of a later one, and not before; a record that then comes
// for it is left out, and it is one that the check tells of.
TEST_F(HistoryReportTest, APeriodIsHandedOverOnceALaterOneIsAClockStepOn) {
  constexpr std::int64_t kDec28 = kDec27 + kDay;
  const struct {
    HistoryRecord record;
    std::size_t handed_over;  // periods handed over once it is added
  } kSteps[] = {
      {Record(kDec27 + 10 * kHour, "Chess", HistoryKind::kIn), 0},
      {Record(kDec28 + 30, "Chess", HistoryKind::kOut, 60), 0},
      {Record(kDec28 - 60, "Go", HistoryKind::kIn), 0},  // 90 s back, on the 27th: taken
      {Record(kDec28 + 30 + HistoryChecker::kClockStep - 1, "Go", HistoryKind::kOut, 600), 0},
      {Record(kDec28 + 30 + HistoryChecker::kClockStep, "Trivia", HistoryKind::kIn), 1},
      {Record(kDec28 - 1, "Poker", HistoryKind::kIn), 1},     // 151 s back, on the 27th: left out
      {Record(kDec28 - 1, "chess", HistoryKind::kReset), 1},  // the same
      {Record(kDec27 + 3 * kDay, "Poker", HistoryKind::kIn), 1},
  };
  HistoryQuery query;
  query.length = PeriodLength::kDay;
  HistoryDoors doors;
  std::vector<std::string> handed_over;
  std::string csv;
  std::uint64_t rows = 0;
  AppendHistoryHeader(LogFormat::kCsv, &csv);
  HistoryGatherer gatherer(query, &doors, [&](const Period& period, const std::vector<PeriodRow>& period_rows) {
    handed_over.push_back(period.label);
    for (const PeriodRow& row : period_rows) {
      AppendHistoryRow(LogFormat::kCsv, period, row, doors.names()[row.door], &rows, &csv);
    }
    return true;
  });
  HistoryChecker checker;
  std::string problems;
  for (std::size_t i = 0; i < std::size(kSteps); ++i) {
    gatherer.Add(kSteps[i].record);
    EXPECT_EQ(handed_over.size(), kSteps[i].handed_over) << "record " << i;
    (void)checker.Add(kSteps[i].record, i, &problems);
  }
  gatherer.Finish();
  AppendHistoryFooter(LogFormat::kCsv, rows, &csv);
  EXPECT_EQ(handed_over, (std::vector<std::string>{"2026-12-27", "2026-12-28", "2026-12-30"}));
  EXPECT_EQ(csv,
            "period,first_day,last_day,door,visits,minutes,seconds,last_use,open\r\n"
            "2026-12-27,2026-12-27,2026-12-27,Chess,1,0,0,2026-12-27 10:00:00,1\r\n"
            "2026-12-27,2026-12-27,2026-12-27,Go,1,0,0,2026-12-27 23:59:00,1\r\n"
            "2026-12-28,2026-12-28,2026-12-28,Chess,0,1,60,2026-12-28 00:00:30,0\r\n"
            "2026-12-28,2026-12-28,2026-12-28,Go,0,10,600,2026-12-28 00:02:29,0\r\n"
            "2026-12-28,2026-12-28,2026-12-28,Trivia,1,0,0,2026-12-28 00:02:30,1\r\n"
            "2026-12-30,2026-12-30,2026-12-30,Poker,1,0,0,2026-12-30 00:00:00,1\r\n");
  EXPECT_EQ(gatherer.left_out().out_of_order, 2u);
  EXPECT_EQ(gatherer.left_out().beyond_doors, 0u);
  EXPECT_EQ(problems,
            "history record 5 (Poker): its time 2026-12-27 23:59:59 is 151 s before an earlier record's\n"
            "history record 6 (chess): its time 2026-12-27 23:59:59 is 151 s before an earlier record's\n");
}

// What a planted history holds beyond the doors and the open periods a
// report keeps is left out and counted; what is kept is reported as it
// would be without the rest.
TEST_F(HistoryReportTest, DoorsAndOpenPeriodsHaveTheirBounds) {
  HistoryTableGatherer doors{HistoryQuery{}};
  for (std::size_t door = 0; door < HistoryDoors::kMostDoors + 3; ++door) {
    doors.Add(Record(kDec27 + static_cast<std::int64_t>(door), "D" + std::to_string(door), HistoryKind::kIn));
  }
  doors.Add(Record(kDec27 + 5 * kHour, "d0", HistoryKind::kIn));
  doors.Add(Record(kDec27 + 5 * kHour, "D10001", HistoryKind::kOut, 60));  // found among the recent names
  doors.Add(Record(kDec27 + 5 * kHour, "d10001", HistoryKind::kIn));       // another spelling of it
  const HistoryTable by_door = doors.Finish();
  ASSERT_EQ(by_door.doors.size(), HistoryDoors::kMostDoors);
  EXPECT_EQ(by_door.doors.back(), "D9999");
  ASSERT_EQ(by_door.rows.size(), HistoryDoors::kMostDoors);
  EXPECT_EQ(by_door.rows[0].visits, 2u);
  EXPECT_EQ(doors.left_out().beyond_doors, 5u);
  EXPECT_EQ(doors.left_out().out_of_order, 0u);

  // A day's record each, the latest day first: the first kMostOpenPeriods
  // days stay open, the earlier ones find no room.
  HistoryQuery by_day;
  by_day.length = PeriodLength::kDay;
  HistoryTableGatherer periods(by_day);
  constexpr std::int64_t kDays = 21;
  for (std::int64_t day = kDays - 1; day >= 0; --day) {
    periods.Add(Record(kDec27 + day * kDay, "Chess", HistoryKind::kIn));
  }
  const HistoryTable by_period = periods.Finish();
  EXPECT_EQ(periods.left_out().out_of_order, kDays - HistoryGatherer::kMostOpenPeriods);
  ASSERT_EQ(by_period.rows.size(), HistoryGatherer::kMostOpenPeriods);
  EXPECT_EQ(by_period.periods.front().label, "2027-01-01");
  EXPECT_EQ(by_period.periods.back().label, "2027-01-16");
}

TEST_F(HistoryReportTest, TheCheckFindsWhatNoRunWrites) {
  HistoryRecord no_nul = Record(kDec27 + 200, "", HistoryKind::kIn);
  no_nul.name.fill('x');
  const std::vector<HistoryRecord> records = {
      Record(kDec27 + 1000, "Chess", HistoryKind::kIn),
      Record(kDec27 + 1000 - HistoryChecker::kClockStep, "Chess", HistoryKind::kOut),  // within a clock step
      Record(kDec27 + 1000 - HistoryChecker::kClockStep - 1, "Go", HistoryKind::kIn),   // beyond it
      Record(kDec27 + 1001, "Go", static_cast<HistoryKind>('X')),
      no_nul,
  };
  HistoryChecker checker;
  std::string out;
  std::size_t found = 0;
  for (std::size_t i = 0; i < records.size(); ++i) found += checker.Add(records[i], i, &out);
  found += checker.Finish(17, records.size(), &out);
  EXPECT_EQ(out,
            "history record 2 (Go): its time 2026-12-27 00:14:39 is 121 s before an earlier record's\n"
            "history record 3 (Go): unknown kind 88\n"
            "history record 4 (xxxxxxxxxxxxxxxxxxxxxx): the name has no NUL within its first 21 bytes\n"
            "history record 4 (xxxxxxxxxxxxxxxxxxxxxx): its time 2026-12-27 00:03:20 is 801 s before an earlier "
            "record's\n"
            "history record 5: torn, only 17 of 40 bytes (a run was stopped while adding it; the next run writes "
            "over it)\n");
  EXPECT_EQ(found, 5u);
}

}  // namespace
}  // namespace zeb
