#include "report/log_checks.h"
#include "report/log_entry.h"
#include "report/log_formats.h"

#include <gtest/gtest.h>

#include "base/cp437.h"
#include "base/escape.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zeb {
namespace {

LogEntry Entry(std::uint64_t number, std::string_view name, std::int32_t start, std::uint16_t accesses,
               std::uint32_t seconds, std::string_view last_used) {
  LogEntry entry;
  entry.record_number = number;
  entry.record = NewRecord(name);
  entry.record.start_time = start;
  entry.record.times_accessed = accesses;
  entry.record.total_seconds = seconds;
  entry.record.SetLastUsed(last_used);
  return entry;
}

// The report of `entries` in `format`, put together as zeb-log does.
std::string Report(LogFormat format, const std::vector<LogEntry>& entries) {
  std::string out(LogHeader(format));
  for (const LogEntry& entry : entries) AppendLogEntry(format, entry, &out);
  return out += LogFooter(format, entries.size());
}

// The problems a checker finds in `entries`, one line each.
std::vector<std::string> CheckLog(const std::vector<LogEntry>& entries, std::int64_t now) {
  LogChecker checker(now);
  std::string lines;
  std::size_t count = 0;
  for (const LogEntry& entry : entries) count += checker.Add(entry, &lines);
  std::vector<std::string> problems;
  for (std::size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1) {
    problems.push_back(lines.substr(at, end - at));
  }
  EXPECT_EQ(count, problems.size());
  return problems;
}

// Names and dates go to the output converted and escaped in one pass; the
// text is the same as converting first and escaping after.
TEST(LogReportTest, ShownTextIsTheEscapedUtf8OfTheCodePage437Text) {
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    for (const std::string& text : {std::string(1, c), std::string{'a', c, c, '\\', '\x84', c, 'z'}}) {
      SCOPED_TRACE(byte);
      std::string shown = "x";
      AppendShown(text, &shown);
      EXPECT_EQ(shown, "x" + EscapeControls(Cp437ToUtf8(text)));
    }
  }
}

// The CSV for programs holds a name's shown text as it is; the one for
// spreadsheets makes text of what a spreadsheet would evaluate.
TEST(LogReportTest, CsvQuotesOnlyFieldsThatNeedItAndGuardsFormulasForSpreadsheets) {
  struct Case {
    std::string name;
    std::string field;
    std::string spreadsheet_field;
  } const cases[] = {
      {"Chess", "Chess", "Chess"},
      {"Trade, Wars", "\"Trade, Wars\"", "\"Trade, Wars\""},
      {"Say \"hi\"", "\"Say \"\"hi\"\"\"", "\"Say \"\"hi\"\"\""},
      {"a\rb", "a\\x0db", "a\\x0db"},  // a control byte is escaped, so needs no quotes
      {"x\\", "x\\\\", "x\\\\"},
      {"=cmd|' /C calc'!A0", "=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
      {"+1", "+1", "'+1"},
      {"-Chess-", "-Chess-", "'-Chess-"},
      {"@SUM(A1)", "@SUM(A1)", "'@SUM(A1)"},
      {"=HYPERLINK(\"x\",1)", "\"=HYPERLINK(\"\"x\"\",1)\"", "\"'=HYPERLINK(\"\"x\"\",1)\""},
      {"\t=1", "\\x09=1", "\\x09=1"},  // shown as text already
      {"Chess=1", "Chess=1", "Chess=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [format, field] : {std::pair{LogFormat::kCsv, c.field}, std::pair{LogFormat::kSpreadsheet, c.spreadsheet_field}}) {
      EXPECT_EQ(Report(format, {Entry(0, c.name, -5, 0, 150, "7/4/123")}),
                "record,name,start_time,times_accessed,effective_accesses,total_seconds,average_minutes,"
                "last_used\r\n0," + field + ",-5,0,1,150,2,7/4/123\r\n");
    }
  }
}

TEST(LogReportTest, JsonHoldsEveryFieldWithItsTextEscaped) {
  EXPECT_EQ(Report(LogFormat::kJson, {}), "[]\n");
  LogEntry torn = Entry(1, "Q\"\\\x01\x84", 0, 3, 3600, "12/31/999");
  torn.size = 30;
  EXPECT_EQ(Report(LogFormat::kJson, {Entry(0, "Chess", 1688472000, 4, 2700, "7/4/123"), torn}),
            "[\n"
            "  {\"record\": 0, \"name\": \"Chess\", \"start_time\": 1688472000, \"times_accessed\": 4, "
            "\"effective_accesses\": 4, \"total_seconds\": 2700, \"average_minutes\": 11, \"last_used\": "
            "\"7/4/123\", \"torn\": false},\n"
            "  {\"record\": 1, \"name\": \"Q\\\"\\\\\\u0001\xC3\xA4\", \"start_time\": 0, \"times_accessed\": 3, "
            "\"effective_accesses\": 3, \"total_seconds\": 3600, \"average_minutes\": 20, \"last_used\": "
            "\"12/31/999\", \"torn\": true}\n"
            "]\n");
}

TEST(LogReportTest, TableShowsRecordsAndOpenVisitsInUtc) {
  EXPECT_EQ(Report(LogFormat::kTable, {Entry(0, "\x84rger", 1688472000, 0, 59, "7/4/123")}),
            "Record  Door                   Accesses    Seconds  Avg min  Last used  Visit open since (UTC)\n"
            "     0  \xC3\xA4rger                         0         59        0  7/4/123    2023-07-04 12:00:00\n");
}

// start_time holds the clock modulo 2^32, so a visit opened after 19 January
// 2038 stores a negative number: it is shown as the moment it stands for, up
// to 2106, on every system alike.
TEST(LogReportTest, VisitsOpenedAfter2038AreShownInTheirOwnYear) {
  struct Case {
    std::int64_t opened;
    std::string shown;
  } const cases[] = {
      {2147483647, "2038-01-19 03:14:07"},
      {2147483648, "2038-01-19 03:14:08"},
      {2214129600, "2040-02-29 12:00:00"},
      {4294967295, "2106-02-07 06:28:15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const auto stored = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.opened));
    EXPECT_EQ(Report(LogFormat::kTable, {Entry(0, "Chess", stored, 1, 0, "2/29/140")}),
              std::string(LogHeader(LogFormat::kTable)) +
                  "     0  Chess                         1          0        0  2/29/140   " + c.shown + "\n");
    // Three days and a second later, the check reckons across the wrap.
    EXPECT_EQ(CheckLog({Entry(0, "Chess", stored, 1, 0, "")}, c.opened + 3 * 86400 + 1),
              std::vector<std::string>{"record 0 (Chess): a visit has been open since " + c.shown + " UTC, 3 days"});
  }
}

TEST(LogReportTest, CheckReportsEachKindOfDamage) {
  const std::int64_t now = 1688472000;  // 2023-07-04 12:00:00 UTC
  LogEntry no_nul = Entry(2, "", 0, 1, 0, "");
  no_nul.record.name.fill('N');
  LogEntry torn = Entry(4, "Torn", 0, 0, 0, "");
  torn.size = 12;
  struct Case {
    std::string what;
    std::vector<LogEntry> entries;
    std::vector<std::string> problems;
  } const cases[] = {
      {"a sound log", {Entry(0, "Chess", static_cast<std::int32_t>(now - 86400), 1, 0, "")}, {}},
      {"a torn last record", {torn}, {"record 4 (Torn): torn, only 12 of 41 bytes"}},
      {"a name without its NUL", {no_nul},
       {"record 2 (" + std::string(22, 'N') + "): the name has no NUL within its first 21 bytes"}},
      {"a name an earlier record answers to",
       {Entry(0, "Chess", 0, 1, 0, ""), Entry(1, "Poker", 0, 1, 0, ""), Entry(2, "CHESS", 0, 1, 0, "")},
       {"record 2 (CHESS): record 0 already has this name, so this one is never updated"}},
      {"two problems of one record",
       {Entry(0, "Chess", 0, 1, 0, ""), Entry(1, "chess", static_cast<std::int32_t>(now - 2 * 86400 - 1), 1, 0, "")},
       {"record 1 (chess): record 0 already has this name, so this one is never updated",
        "record 1 (chess): a visit has been open since 2023-07-02 11:59:59 UTC, 2 days"}},
      {"a visit open for more than a day",
       {Entry(0, "Chess\x1B", static_cast<std::int32_t>(now - 3 * 86400 - 1), 1, 0, "")},
       {"record 0 (Chess\\x1b): a visit has been open since 2023-07-01 11:59:59 UTC, 3 days"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CheckLog(c.entries, now), c.problems);
  }
}

// A zeroed stretch (a sparse or wiped log) repeats one problem per record:
// the report shows the first of them and counts the rest in one line.
TEST(LogReportTest, CheckShowsTheFirstOfEachKindAndCountsTheRest) {
  LogChecker checker(0);
  std::string lines;
  const std::uint64_t records = LogChecker::kShownPerKind + 150;
  std::uint64_t found = 0;
  for (std::uint64_t number = 0; number < records; ++number) found += checker.Add(Entry(number, "", 0, 0, 0, ""), &lines);
  checker.Finish(&lines);
  EXPECT_EQ(found, records - 1);
  const std::string last_shown = "record " + std::to_string(LogChecker::kShownPerKind) +
                                 " (): record 0 already has this name, so this one is never updated\n";
  const std::string tail = last_shown + "... and 149 more records whose name an earlier record already has\n";
  ASSERT_GE(lines.size(), tail.size());
  EXPECT_EQ(lines.substr(lines.size() - tail.size()), tail);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), static_cast<long>(LogChecker::kShownPerKind + 1));
}

}  // namespace
}  // namespace zeb
