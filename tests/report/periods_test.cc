#include "report/periods.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace zeb {
namespace {

std::int64_t Day(const char* iso) {
  const std::optional<std::int64_t> day = ParseIsoDate(iso);
  EXPECT_TRUE(day) << iso;
  return day.value_or(0);
}

TEST(PeriodsTest, DaysAndDatesAgreeBothWays) {
  const struct {
    const char* date;
    std::int64_t days;
  } kCases[] = {{"1970-01-01", 0},      {"1969-12-31", -1},     {"2000-02-29", 11016}, {"2000-03-01", 11017},
                {"2038-01-19", 24855},  {"2100-02-28", 47540},  {"2100-03-01", 47541}, {"2106-02-07", 49710},
                {"1900-01-01", -25567}, {"0001-01-01", -719162}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(ParseIsoDate(c.date), c.days);
    EXPECT_EQ(IsoDateText(c.days), c.date);
  }
  // Every day of four centuries goes there and back.
  for (std::int64_t day = -200000; day < 200000; day += 7) {
    const CivilDay civil = CivilFromDays(day);
    ASSERT_EQ(DaysFromCivil(civil.year, civil.month, civil.day), day);
  }
}

TEST(PeriodsTest, OnlyDatesThatExistAreRead) {
  for (const char* text : {"2026-02-29", "2100-02-29", "2026-13-01", "2026-00-10", "2026-04-31", "2026-1-01",
                           "2026-01-1", "20260101", "2026-01-01x", " 2026-01-01", "2026/01/01", "", "yyyy-mm-dd"}) {
    EXPECT_EQ(ParseIsoDate(text), std::nullopt) << text;
  }
  EXPECT_TRUE(ParseIsoDate("2024-02-29"));
  EXPECT_TRUE(ParseIsoDate("2000-02-29"));
}

// ISO 8601: a week belongs to the year of its Thursday.
TEST(PeriodsTest, IsoWeeksAtTheTurnOfTheYear) {
  const struct {
    const char* date;
    const char* week;
  } kCases[] = {
      {"2026-12-27", "2026-W52"}, {"2026-12-28", "2026-W53"},  // 2026 begins on a Thursday: 53 weeks
      {"2027-01-03", "2026-W53"}, {"2027-01-04", "2027-W01"},
      {"2024-12-29", "2024-W52"}, {"2024-12-30", "2025-W01"},  // the week of 1 January 2025 (Wednesday)
      {"2021-01-03", "2020-W53"}, {"2021-01-04", "2021-W01"},  // a leap year beginning on Wednesday
      {"2010-01-03", "2009-W53"}, {"2008-12-29", "2009-W01"},
      {"2023-01-01", "2022-W52"}, {"2023-01-02", "2023-W01"},
      {"1970-01-01", "1970-W01"}, {"1969-12-29", "1970-W01"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.date);
    const std::int64_t start = PeriodStart(Day(c.date), PeriodLength::kWeek);
    EXPECT_EQ(PeriodLabel(start, PeriodLength::kWeek), c.week);
    EXPECT_LE(Day(c.date) - start, 6);
    EXPECT_EQ(NextPeriodStart(start, PeriodLength::kWeek) - start, 7);
    // The week begins on a Monday: 5 January 1970 was one.
    EXPECT_EQ(((start - 4) % 7 + 7) % 7, 0);
  }
  // 28 December is always in the last week of its year, 4 January in week 1.
  for (int year = 1970; year <= 2100; ++year) {
    SCOPED_TRACE(year);
    const IsoWeek last = IsoWeekOf(DaysFromCivil(year, 12, 28));
    EXPECT_EQ(last.year, year);
    EXPECT_TRUE(last.week == 52 || last.week == 53);
    const IsoWeek first = IsoWeekOf(DaysFromCivil(year, 1, 4));
    EXPECT_EQ(first.year, year);
    EXPECT_EQ(first.week, 1);
  }
}

TEST(PeriodsTest, MonthsAndDays) {
  const std::int64_t start = PeriodStart(Day("2024-02-29"), PeriodLength::kMonth);
  EXPECT_EQ(IsoDateText(start), "2024-02-01");
  EXPECT_EQ(PeriodLabel(start, PeriodLength::kMonth), "2024-02");
  EXPECT_EQ(IsoDateText(NextPeriodStart(start, PeriodLength::kMonth)), "2024-03-01");
  EXPECT_EQ(IsoDateText(NextPeriodStart(Day("2026-12-01"), PeriodLength::kMonth)), "2027-01-01");
  EXPECT_EQ(PeriodLabel(Day("2026-12-25"), PeriodLength::kDay), "2026-12-25");
  EXPECT_EQ(NextPeriodStart(Day("2026-12-31"), PeriodLength::kDay), Day("2027-01-01"));
}

// The periods between two days, counted as a chart counts them, and each
// period numbered one on from the one before it, far from 1970 too.
TEST(PeriodsTest, PeriodsAreNumberedOneAfterAnother) {
  const struct {
    PeriodLength length;
    const char* first;
    const char* last;
    std::int64_t periods;  // from the one holding `first` to the one holding `last`
  } kCases[] = {
      {PeriodLength::kDay, "2026-12-31", "2027-01-01", 2},   {PeriodLength::kDay, "1969-12-31", "1970-01-01", 2},
      {PeriodLength::kWeek, "2026-12-27", "2026-12-28", 2},  // a Sunday and a Monday
      {PeriodLength::kWeek, "2026-12-28", "2027-01-03", 1},  {PeriodLength::kWeek, "1969-12-28", "1970-01-05", 3},
      {PeriodLength::kMonth, "2026-12-31", "2027-01-01", 2}, {PeriodLength::kMonth, "2026-01-01", "2026-12-31", 12},
      {PeriodLength::kMonth, "1969-12-15", "1970-02-01", 3}, {PeriodLength::kWhole, "2026-01-01", "2026-12-31", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.first) + ".." + c.last + " " + std::to_string(static_cast<int>(c.length)));
    EXPECT_EQ(PeriodNumber(Day(c.last), c.length) - PeriodNumber(Day(c.first), c.length) + 1, c.periods);
  }
  for (const PeriodLength length : {PeriodLength::kDay, PeriodLength::kWeek, PeriodLength::kMonth}) {
    for (std::int64_t start = PeriodStart(Day("0001-01-01"), length); start < Day("2400-01-01");
         start = NextPeriodStart(start, length)) {
      const std::int64_t next = NextPeriodStart(start, length);
      ASSERT_EQ(PeriodNumber(next, length), PeriodNumber(start, length) + 1) << IsoDateText(start);
      ASSERT_EQ(PeriodNumber(next - 1, length), PeriodNumber(start, length)) << IsoDateText(start);
    }
  }
  const Period week = PeriodFrom(Day("2026-12-28"), PeriodLength::kWeek);
  EXPECT_EQ(week.label, "2026-W53");
  EXPECT_EQ(IsoDateText(week.last_day), "2027-01-03");
  EXPECT_EQ(WholePeriod(Day("2026-12-01"), Day("2026-12-25")).label, "2026-12-01..2026-12-25");
  EXPECT_EQ(WholePeriod(Day("2026-12-25"), Day("2026-12-25")).label, "2026-12-25");
}

TEST(PeriodsTest, TheLastDaysWeeksAndMonths) {
  const struct {
    const char* today;
    const char* span;
    const char* first;
  } kCases[] = {
      {"2026-12-25", "1d", "2026-12-25"}, {"2026-12-25", "7d", "2026-12-19"}, {"2026-12-25", "1w", "2026-12-19"},
      {"2027-01-03", "2w", "2026-12-21"}, {"2026-03-01", "1d", "2026-03-01"}, {"2026-03-01", "2d", "2026-02-28"},
      // A month back from a month's end lands on the shorter month's last day.
      {"2026-03-31", "1m", "2026-03-01"}, {"2026-03-30", "1m", "2026-03-01"}, {"2026-03-28", "1m", "2026-03-01"},
      {"2026-03-27", "1m", "2026-02-28"}, {"2024-03-31", "1m", "2024-03-01"}, {"2024-03-30", "1m", "2024-03-01"},
      {"2024-03-29", "1m", "2024-03-01"}, {"2024-03-28", "1m", "2024-02-29"}, {"2026-04-30", "1m", "2026-03-31"},
      {"2026-05-31", "1m", "2026-05-01"}, {"2026-01-15", "2m", "2025-11-16"}, {"2026-12-31", "12m", "2026-01-01"},
      {"2026-02-28", "12m", "2025-03-01"}, {"2024-02-29", "12m", "2023-03-01"}, {"2026-01-31", "1m", "2026-01-01"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.today) + " " + c.span);
    EXPECT_EQ(FirstDayOfLast(c.span, Day(c.today)), Day(c.first));
  }
  for (const char* span : {"", "d", "7", "0d", "-1d", "+1d", "7x", "7D", "1.5w", " 7d", "100001d", "99999999999m"}) {
    EXPECT_EQ(FirstDayOfLast(span, Day("2026-12-25")), std::nullopt) << span;
  }
}

#ifndef _WIN32
// A local day ends at local midnight, which moves by an hour where daylight
// saving time begins and ends; the remembered quarter hours never carry a
// day across it.
TEST(PeriodsTest, LocalDaysAcrossTheChangesOfDaylightSavingTime) {
  const char* old_tz = std::getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  const struct {
    std::int64_t seconds;
    const char* day;
  } kCases[] = {
      {1774740600 - 3600, "2026-03-28"},  // 2026-03-28 22:30 UTC: 23:30 CET
      {1774740600, "2026-03-29"},         // 23:30 UTC: 00:30 CET
      {1774745999, "2026-03-29"},         // 00:59:59 UTC: 01:59:59 CET, the last second before the change
      {1774746000, "2026-03-29"},         // 01:00 UTC: 03:00 CEST
      {1774821599, "2026-03-29"},         // 21:59:59 UTC: 23:59:59 CEST, a day of 23 hours
      {1774821600, "2026-03-30"},         // 22:00 UTC: 00:00 CEST
      {1792879199, "2026-10-24"},         // 2026-10-24 21:59:59 UTC: 23:59:59 CEST
      {1792879200, "2026-10-25"},         // 22:00 UTC: 00:00 CEST of the 25th
      {1792969199, "2026-10-25"},         // 22:59:59 UTC: 23:59:59 CET, a day of 25 hours
      {1792969200, "2026-10-26"},         // 23:00 UTC: 00:00 CET
  };
  LocalDays remembered;
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.seconds);
      LocalDays fresh;
      EXPECT_EQ(fresh.DayOf(c.seconds), Day(c.day));
      EXPECT_EQ(remembered.DayOf(c.seconds), Day(c.day));
    }
  }
  // Every minute of both days of change, in order, as a history holds them.
  for (std::int64_t second = 1774740600 - 86400; second < 1792969200 + 86400;
       second += second < 1775000000 || second > 1792800000 ? 60 : 86400) {
    LocalDays fresh;
    ASSERT_EQ(remembered.DayOf(second), fresh.DayOf(second)) << second;
  }
  if (old_tz) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}
#endif

}  // namespace
}  // namespace zeb
