#include "report/periods.h"

#include <charconv>
#include <ctime>

#include "platform/clock.h"

namespace zeb {
namespace {

std::int64_t FloorDivide(std::int64_t value, std::int64_t divisor) {
  return value / divisor - (value % divisor < 0 ? 1 : 0);
}

bool IsLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(std::int64_t year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// 0 for Monday to 6 for Sunday; 1970-01-01 was a Thursday.
int Weekday(std::int64_t days) {
  const std::int64_t from_monday = days + 3;
  return static_cast<int>(from_monday - 7 * FloorDivide(from_monday, 7));
}

void AppendPadded(std::int64_t value, int width, std::string* out) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (value < 0) *out += '-';
  if (static_cast<int>(digits.size()) < width) out->append(static_cast<std::size_t>(width) - digits.size(), '0');
  *out += digits;
}

// The first day of `year`'s ISO week 1: the Monday of the week that holds 4 January.
std::int64_t FirstIsoWeekDay(std::int64_t year) {
  const std::int64_t fourth = DaysFromCivil(year, 1, 4);
  return fourth - Weekday(fourth);
}

}  // namespace

// After Howard Hinnant's days_from_civil: years counted from March, so that
// the leap day is the last day of its year.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = FloorDivide(year, 400);
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

CivilDay CivilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = FloorDivide(days, 146097);
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  CivilDay civil;
  civil.day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  civil.month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  civil.year = year_of_era + era * 400 + (civil.month <= 2 ? 1 : 0);
  return civil;
}

std::optional<std::int64_t> ParseIsoDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto number = [&text](std::size_t at, std::size_t size) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = at; i < at + size; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const std::optional<int> year = number(0, 4), month = number(5, 2), day = number(8, 2);
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > DaysInMonth(*year, *month)) {
    return std::nullopt;
  }
  return DaysFromCivil(*year, *month, *day);
}

std::string IsoDateText(std::int64_t days) {
  const CivilDay civil = CivilFromDays(days);
  std::string text;
  AppendPadded(civil.year, 4, &text);
  text += '-';
  AppendPadded(civil.month, 2, &text);
  text += '-';
  AppendPadded(civil.day, 2, &text);
  return text;
}

IsoWeek IsoWeekOf(std::int64_t days) {
  // The week belongs to the year of its Thursday.
  const std::int64_t thursday = days - Weekday(days) + 3;
  IsoWeek week;
  week.year = CivilFromDays(thursday).year;
  week.week = static_cast<int>((thursday - FirstIsoWeekDay(week.year)) / 7 + 1);
  return week;
}

std::int64_t PeriodStart(std::int64_t days, PeriodLength length) {
  switch (length) {
    case PeriodLength::kWhole:
    case PeriodLength::kDay:
      return days;
    case PeriodLength::kWeek:
      return days - Weekday(days);
    case PeriodLength::kMonth: {
      const CivilDay civil = CivilFromDays(days);
      return DaysFromCivil(civil.year, civil.month, 1);
    }
  }
  return days;
}

std::int64_t NextPeriodStart(std::int64_t start, PeriodLength length) {
  switch (length) {
    case PeriodLength::kWhole:
    case PeriodLength::kDay:
      return start + 1;
    case PeriodLength::kWeek:
      return start + 7;
    case PeriodLength::kMonth: {
      const CivilDay civil = CivilFromDays(start);
      return civil.month == 12 ? DaysFromCivil(civil.year + 1, 1, 1) : DaysFromCivil(civil.year, civil.month + 1, 1);
    }
  }
  return start + 1;
}

std::string PeriodLabel(std::int64_t start, PeriodLength length) {
  std::string label;
  switch (length) {
    case PeriodLength::kWhole:
    case PeriodLength::kDay:
      return IsoDateText(start);
    case PeriodLength::kWeek: {
      const IsoWeek week = IsoWeekOf(start);
      AppendPadded(week.year, 4, &label);
      label += "-W";
      AppendPadded(week.week, 2, &label);
      return label;
    }
    case PeriodLength::kMonth: {
      const CivilDay civil = CivilFromDays(start);
      AppendPadded(civil.year, 4, &label);
      label += '-';
      AppendPadded(civil.month, 2, &label);
      return label;
    }
  }
  return label;
}

Period PeriodFrom(std::int64_t start, PeriodLength length) {
  Period period;
  period.label = PeriodLabel(start, length);
  period.first_day = start;
  period.last_day = NextPeriodStart(start, length) - 1;
  return period;
}

Period WholePeriod(std::int64_t first, std::int64_t last) {
  Period whole;
  whole.first_day = first;
  whole.last_day = last;
  whole.label = IsoDateText(first);
  if (last != first) whole.label += ".." + IsoDateText(last);
  return whole;
}

std::int64_t PeriodNumber(std::int64_t day, PeriodLength length) {
  switch (length) {
    case PeriodLength::kWhole:
      return 0;
    case PeriodLength::kDay:
      return day;
    case PeriodLength::kWeek:
      return FloorDivide(PeriodStart(day, length), 7);  // Mondays are 7 days apart
    case PeriodLength::kMonth: {
      const CivilDay civil = CivilFromDays(day);
      return civil.year * 12 + (civil.month - 1);
    }
  }
  return day;
}

std::optional<std::int64_t> FirstDayOfLast(std::string_view span, std::int64_t today) {
  if (span.size() < 2) return std::nullopt;
  const char unit = span.back();
  const std::string_view digits = span.substr(0, span.size() - 1);
  int count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (error != std::errc() || end != digits.data() + digits.size() || digits[0] == '+' || count < 1 ||
      count > 100000) {
    return std::nullopt;
  }
  switch (unit) {
    case 'd':
      return today - count + 1;
    case 'w':
      return today - 7 * static_cast<std::int64_t>(count) + 1;
    case 'm': {
      const CivilDay civil = CivilFromDays(today);
      const std::int64_t months = civil.year * 12 + (civil.month - 1) - count;
      const std::int64_t year = FloorDivide(months, 12);
      const int month = static_cast<int>(months - year * 12) + 1;
      const int day = civil.day < DaysInMonth(year, month) ? civil.day : DaysInMonth(year, month);
      return DaysFromCivil(year, month, day) + 1;
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::int64_t> LocalDays::DayOf(std::int64_t seconds) {
  constexpr std::int64_t kQuarterHour = 15 * 60;
  const std::int64_t quarter = FloorDivide(seconds, kQuarterHour);
  if (quarter_ && *quarter_ == quarter) return day_;
  std::tm parts{};
  quarter_ = quarter;
  day_.reset();
  if (SystemLocalTime(seconds, &parts)) day_ = DaysFromCivil(std::int64_t{parts.tm_year} + 1900, parts.tm_mon + 1, parts.tm_mday);
  return day_;
}

}  // namespace zeb
