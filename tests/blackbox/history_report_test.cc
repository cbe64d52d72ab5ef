// zeb-log's reports of the usage history, run as built on boards whose
// history zeb wrote or the test wrote byte for byte: the tables, CSV and
// JSON of an evening worked out by hand, the period's screen against the
// graph zeb draws from a log of the same figures, the chart, and what each
// wrong request or damaged history gets.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/history_text.h"
#include "support/screen_text.h"
#include "support/system_words.h"
#include "support/zeb_fixture.h"

namespace zeb::testing {
namespace {

namespace fs = std::filesystem;

// zeb-log lies beside zeb, the static build and the preloadable one alike.
std::string ZebLogBeside(const std::string& zeb) {
  const fs::path path(zeb);
  return (path.parent_path() / ("zeb-log" + path.extension().string())).string();
}

class HistoryReportTest : public ZebTest {
 protected:
  // zeb-log with these arguments, at the clock `at` (UTC) when one is given.
  ProcessResult ZebLog(const std::vector<std::string>& args, const std::string& at = "",
                       const std::string& time_zone = "UTC") const {
    ZebRun run;
    run.args = args;
    run.at = at;
    run.binary = ZebLogBeside(at.empty() ? ZebBinary() : PreloadableZebBinary());
    run.extra_environment["TZ"] = time_zone;
    return Run(run);
  }

  // Expects exit code 0, exactly `output` on standard output and nothing on
  // standard error.
  static void ExpectOutput(const ProcessResult& result, const std::string& output) {
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(Printable(result.standard_error), "");
    EXPECT_EQ(Printable(result.standard_output), Printable(output));
  }

  std::string Usage() const { return ZebLog({"--help"}).standard_output; }
};

const std::string kTableHeading =
    "Period                  Door                      Visits    Minutes  Last use             Open\n";
const std::string kCsvHeading = "period,first_day,last_day,door,visits,minutes,seconds,last_use,open\r\n";

// A row of the table: period and door padded to 22 columns (the door's
// text as shown, of plain ASCII letters here), visits and minutes right
// aligned.
std::string Row(const std::string& period, const std::string& door, int visits, int minutes,
                const std::string& last_use, bool open) {
  char line[160];
  std::snprintf(line, sizeof line, "%-22s  %-22s %9d %10d  %s%s\n", period.c_str(), door.c_str(), visits, minutes,
                last_use.c_str(), open ? "  open" : "     -");
  return line;
}

// An evening of three days and a Saturday: Sunday 27 December 2026 is the
// last day of ISO week 2026-W52, Monday the first of 2026-W53, which runs
// into January 2027.
struct Step {
  std::string at;
  std::vector<std::string> args;
};
const std::vector<Step> kEvening = {
    {"2026-12-27 20:00:00", {"Chess", "IN"}},
    {"2026-12-27 20:30:00", {"chess", "OUT"}},          // the other spelling: 30 minutes for Chess
    {"2026-12-27 23:50:00", {"Star Traders", "IN"}},   // a visit across midnight
    {"2026-12-28 00:20:00", {"STAR TRADERS", "OUT"}},  // 30 minutes, on the Monday
    {"2026-12-28 01:00:00", {"Ghost", "OUT"}},         // no visit open: nothing at all
    {"2026-12-28 19:00:00", {"Chess", "IN"}},
    {"2026-12-28 19:10:00", {"Poker", "SET", "4", "30"}},  // figures set, not a visit
    {"2026-12-28 19:15:00", {"chess", "RESET"}},           // closes Chess's visit, credits nothing
    {"2026-12-29 21:00:00", {"Poker", "IN"}},
    {"2026-12-29 21:45:00", {"Poker", "OUT"}},  // 45 minutes
    {"2026-12-29 22:00:00", {"Chess", "IN"}},   // still open
    {"2027-01-02 10:00:00", {"Poker", "IN"}},
    {"2027-01-02 10:20:30", {"poker", "OUT"}},  // 1230 s: 20 whole minutes
};

TEST_F(HistoryReportTest, AnEveningReportsByPeriodAsWorkedOutByHand) {
  if (!CanFakeClock()) GTEST_SKIP() << NoFakeClockReason() << ": the evening needs one";
  WriteFile("ZEB.CF", PlainSettings());
  ExpectOutput(ZebLog({"--keep-history"}),
               "zeb-log: created " + Path("ZEB.CFH") + "; zeb adds every visit to it from now on\n");
  for (const Step& step : kEvening) {
    SCOPED_TRACE(step.at + " " + step.args[0] + " " + step.args[1]);
    ExpectRun(Zeb(step.args, step.at), 0, "");
  }

  const std::string whole = "2026-12-27..2027-01-02";
  const std::string whole_table = kTableHeading + Row(whole, "Chess", 3, 30, "2026-12-29 22:00:00", true) +
                                  Row(whole, "Star Traders", 1, 30, "2026-12-28 00:20:00", false) +
                                  Row(whole, "Poker", 2, 65, "2027-01-02 10:20:30", false);
  const std::string days =
      kTableHeading + Row("2026-12-27", "Chess", 1, 30, "2026-12-27 20:30:00", false) +
      Row("2026-12-27", "Star Traders", 1, 0, "2026-12-27 23:50:00", true) +
      Row("2026-12-28", "Chess", 1, 0, "2026-12-28 19:00:00", false) +
      Row("2026-12-28", "Star Traders", 0, 30, "2026-12-28 00:20:00", false) +
      Row("2026-12-29", "Chess", 1, 0, "2026-12-29 22:00:00", true) +
      Row("2026-12-29", "Poker", 1, 45, "2026-12-29 21:45:00", false) +
      Row("2027-01-02", "Poker", 1, 20, "2027-01-02 10:20:30", false);
  const std::string weeks_csv =
      kCsvHeading + "2026-W52,2026-12-21,2026-12-27,Chess,1,30,1800,2026-12-27 20:30:00,0\r\n" +
      "2026-W52,2026-12-21,2026-12-27,Star Traders,1,0,0,2026-12-27 23:50:00,1\r\n" +
      "2026-W53,2026-12-28,2027-01-03,Chess,2,0,0,2026-12-29 22:00:00,1\r\n" +
      "2026-W53,2026-12-28,2027-01-03,Star Traders,0,30,1800,2026-12-28 00:20:00,0\r\n" +
      "2026-W53,2026-12-28,2027-01-03,Poker,2,65,3930,2027-01-02 10:20:30,0\r\n";
  const auto json_row = [](const std::string& period, const std::string& first, const std::string& last,
                           const std::string& door, int visits, int seconds, const std::string& last_use, bool open) {
    return "  {\"period\": \"" + period + "\", \"first_day\": \"" + first + "\", \"last_day\": \"" + last +
           "\", \"door\": \"" + door + "\", \"visits\": " + std::to_string(visits) +
           ", \"minutes\": " + std::to_string(seconds / 60) + ", \"seconds\": " + std::to_string(seconds) +
           ", \"last_use\": \"" + last_use + "\", \"open\": " + (open ? "true" : "false") + "}";
  };
  const std::string months_json =
      "[\n" + json_row("2026-12", "2026-12-01", "2026-12-31", "Chess", 3, 1800, "2026-12-29 22:00:00", true) + ",\n" +
      json_row("2026-12", "2026-12-01", "2026-12-31", "Star Traders", 1, 1800, "2026-12-28 00:20:00", false) + ",\n" +
      json_row("2026-12", "2026-12-01", "2026-12-31", "Poker", 1, 2700, "2026-12-29 21:45:00", false) + ",\n" +
      json_row("2027-01", "2027-01-01", "2027-01-31", "Poker", 1, 1230, "2027-01-02 10:20:30", false) + "\n]\n";
  // The span of --from and --to, or of --last, is the label of its one
  // period, whether or not a door was used on its first and last days.
  const std::string monday = kTableHeading + Row("2026-12-28", "Star Traders", 0, 30, "2026-12-28 00:20:00", false) +
                             Row("2026-12-28", "Chess", 1, 0, "2026-12-28 19:00:00", false);
  const std::string span = "2026-12-28..2027-01-03";
  const std::string last_week = kTableHeading + Row(span, "Star Traders", 0, 30, "2026-12-28 00:20:00", false) +
                                Row(span, "Chess", 2, 0, "2026-12-29 22:00:00", true) +
                                Row(span, "Poker", 2, 65, "2027-01-02 10:20:30", false);
  const std::string last_week_csv =
      kCsvHeading + "2026-12-28..2027-01-03,2026-12-28,2027-01-03,Star Traders,0,30,1800,2026-12-28 00:20:00,0\r\n" +
      "2026-12-28..2027-01-03,2026-12-28,2027-01-03,Chess,2,0,0,2026-12-29 22:00:00,1\r\n" +
      "2026-12-28..2027-01-03,2026-12-28,2027-01-03,Poker,2,65,3930,2027-01-02 10:20:30,0\r\n";

  struct Case {
    std::vector<std::string> args;
    std::string at;  // the clock, for --last
    std::string output;
  };
  const std::vector<Case> cases = {
      {{"--history"}, "", whole_table},
      {{"--history", "--table", Path("ZEB.CFH")}, "", whole_table},
      {{"--history", "--by", "day"}, "", days},
      {{"--history", "--csv", "--by", "week"}, "", weeks_csv},
      {{"--history", "--json", "--by", "month"}, "", months_json},
      {{"--history", "--from", "2026-12-28", "--to", "2026-12-28"}, "", monday},
      {{"--history", "--from", "2026-12-28", "--to", "2027-01-03"}, "", last_week},
      {{"--history", "--from", "2027-01-01", "--by", "day"},
       "",
       kTableHeading + Row("2027-01-02", "Poker", 1, 20, "2027-01-02 10:20:30", false)},
      {{"--history", "--to", "2026-12-27"},
       "",
       kTableHeading + Row("2026-12-27", "Chess", 1, 30, "2026-12-27 20:30:00", false) +
           Row("2026-12-27", "Star Traders", 1, 0, "2026-12-27 23:50:00", true)},
      {{"--history", "--from", "2027-02-01"}, "", kTableHeading},
      {{"--history", "--json", "--from", "2027-02-01"}, "", "[]\n"},
      {{"--history", "--csv", "--from", "2027-02-01"}, "", kCsvHeading},
      {{"--history", "--last", "7d"}, "2027-01-03 23:59:00", last_week},
      {{"--history", "--csv", "--last", "1w"}, "2027-01-03 00:00:01", last_week_csv},
      {{"--history", "--last", "1d"}, "2026-12-30 12:00:00", kTableHeading},
      // A month back from 2 January is 2 December: the span starts the day after.
      {{"--history", "--last", "1m"},
       "2027-01-02 23:00:00",
       kTableHeading + Row("2026-12-03..2027-01-02", "Chess", 3, 30, "2026-12-29 22:00:00", true) +
           Row("2026-12-03..2027-01-02", "Star Traders", 1, 30, "2026-12-28 00:20:00", false) +
           Row("2026-12-03..2027-01-02", "Poker", 2, 65, "2027-01-02 10:20:30", false)},
      {{"--history", "--last", "2d", "--by", "day"},
       "2026-12-28 23:00:00",
       kTableHeading + Row("2026-12-27", "Chess", 1, 30, "2026-12-27 20:30:00", false) +
           Row("2026-12-27", "Star Traders", 1, 0, "2026-12-27 23:50:00", true) +
           Row("2026-12-28", "Chess", 1, 0, "2026-12-28 19:00:00", false) +
           Row("2026-12-28", "Star Traders", 0, 30, "2026-12-28 00:20:00", false)},
      {{"--history", "--check"}, "", "12 history records, 0 problems\n"},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const std::string& arg : c.args) words += arg + " ";
    SCOPED_TRACE(words + c.at);
    ExpectOutput(ZebLog(c.args, c.at), c.output);
  }
  // The history: two records per visit, one for the SET and one for the
  // RESET, one for the visit still open; the OUT without a visit added none.
  EXPECT_EQ(ReadFile("ZEB.CFH").size(), 12u * 40u);
  ExpectOutput(ZebLog({"--keep-history"}), "zeb-log: the usage history is kept in " + Path("ZEB.CFH") + "\n");
  EXPECT_EQ(ReadFile("ZEB.CFH").size(), 12u * 40u);
}

// Local time five hours behind UTC, without the time zone database.
const char* const kEasternTime = "EST5";
// A clock in kEasternTime's UTC from a local time.
std::int64_t Local(const std::string& at) { return SecondsAt(at) + 5 * 3600; }

TEST_F(HistoryReportTest, ThePeriodsScreenIsTheGraphOfALogOfItsFigures) {
  if (!CanFakeClock()) GTEST_SKIP() << NoFakeClockReason() << ": --last needs one";
  // The last 7 days of Sunday 3 January 2027, local time: 28 December to 3
  // January. What lies before is left out, even the IN of a visit whose OUT
  // falls inside; a SET is no use of a door, and does not place it.
  const std::string history =
      HistoryEntry(Local("2026-12-27 10:00:00"), "Chess", 'I') +
      HistoryEntry(Local("2026-12-27 23:50:00"), "Star Traders", 'I') +
      HistoryEntry(Local("2026-12-27 23:55:00"), "Solitaire", 'I') +
      HistoryEntry(Local("2026-12-27 23:59:00"), "Solitaire", 'O', 240) +
      HistoryEntry(Local("2026-12-28 00:20:00"), "Star Traders", 'O', 1800) +
      HistoryEntry(Local("2026-12-28 09:00:00"), "Poker", 'S', 3000, 5) +
      HistoryEntry(Local("2026-12-28 10:00:00"), "Chess", 'O', 3600) +
      HistoryEntry(Local("2026-12-29 20:00:00"), "Backgammon", 'I') +
      HistoryEntry(Local("2026-12-29 20:40:00"), "Backgammon", 'O', 2400) +
      HistoryEntry(Local("2026-12-30 21:00:00"), "Poker", 'I') +
      HistoryEntry(Local("2026-12-30 21:30:00"), "Poker", 'O', 1800) +
      HistoryEntry(Local("2026-12-31 22:00:00"), "Backgammon", 'I') +
      HistoryEntry(Local("2026-12-31 22:10:00"), "Backgammon", 'O', 600) +
      HistoryEntry(Local("2027-01-01 08:00:00"), "Chess", 'I') +
      HistoryEntry(Local("2027-01-01 08:05:00"), "Chess", 'O', 300) +
      HistoryEntry(Local("2027-01-02 19:00:00"), "Solitaire", 'S', 60, 1) +
      // Still open; in UTC already 3 January.
      HistoryEntry(Local("2027-01-02 23:30:00"), "Trivia", 'I');
  // The period's figures by hand, the doors in the order of their first IN
  // or OUT in it. Star Traders and Poker tie on average minutes (30), Chess,
  // Poker and Trivia on accesses (1): the order settles the ties.
  const std::string log = Record("Star Traders", 0, 0, 1800, "12/28/126") + Record("Chess", 0, 1, 3900, "1/1/127") +
                          Record("Backgammon", 0, 2, 3000, "12/31/126") + Record("Poker", 0, 1, 1800, "12/30/126") +
                          Record("Trivia", 0, 1, 0, "1/2/127");
  const std::string now = TimeText(Local("2027-01-03 12:00:00"));
  // More visits than a record counts (all on 30 December, 00:00 to 18:12),
  // more seconds than it sums: the log holds its most, 65,535 and 2^32 - 1.
  std::string busy;
  for (std::int64_t i = 0; i < 65537; ++i) busy += HistoryEntry(Local("2026-12-30 00:00:00") + i, "Busy", 'I');
  busy += HistoryEntry(Local("2026-12-31 08:00:00"), "Long", 'I') +
          HistoryEntry(Local("2026-12-31 08:00:01"), "Long", 'O', 0xFFFFFFFFu) +
          HistoryEntry(Local("2026-12-31 08:00:02"), "Long", 'I') +
          HistoryEntry(Local("2026-12-31 08:00:03"), "Long", 'O', 0xFFFFFFFFu);
  const std::string busy_log = Record("Busy", 0, 65535, 0, "12/30/126") + Record("Long", 0, 2, 0xFFFFFFFFu, "12/31/126");
  struct Case {
    std::string what;
    std::string settings;
    std::string history;
    std::string log;  // of the period's figures
    // A run of zeb that changes no record of the log and draws the graph.
    std::vector<std::string> zeb;
  };
  const std::vector<Case> cases = {
      {"ranked by minutes", PlainSettings("20", 'M'), history, log, {"Poker", "OUT"}},
      {"ranked by accesses", PlainSettings("20", 'A'), history, log, {"Poker", "OUT"}},
      {"ranked by accesses, three of the five listed", PlainSettings("3", 'A'), history, log, {"Trivia", "OUT"}},
      {"ranked by minutes, two of the five listed, in colour",
       "graph.ans\n2\nM\n~\n^\n^[0;1;37m~\n^[0;1;36m~\n^[0;1;33m~\n^[0;32m~\n^[0;1;35m~\n^[0m~\n", history, log,
       {"Chess", "OUT"}},
      {"none listed", PlainSettings("0", 'M'), history, log, {"Poker", "OUT"}},
      {"figures beyond the record's", PlainSettings("20", 'A'), busy, busy_log, {"Long", "OUT"}},
      // A RESET of no door in an empty log draws the empty screen.
      {"a period in which no door was used", PlainSettings("20", 'M'), history.substr(0, 4 * 40), "",
       {"Nobody", "RESET"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    WriteFile("ZEB.CF", c.settings);
    WriteFile("ZEB.CFH", c.history);
    ExpectOutput(ZebLog({"--graph", "week.ans", "--last", "7d"}, now, kEasternTime), "");
    EXPECT_FALSE(Exists("ZEB.CFL")) << "zeb-log writes no log";
    EXPECT_FALSE(Exists("graph.ans")) << "zeb-log leaves the board's graph alone";
    EXPECT_EQ(ReadFile("ZEB.CFH"), c.history);
    // The history is zeb-log's alone here.
    fs::remove(Path("ZEB.CFH"));
    WriteFile("ZEB.CFL", c.log);
    ZebRun out;
    out.args = c.zeb;
    out.extra_environment["TZ"] = kEasternTime;
    ExpectRun(Run(out), 0, "");
    ExpectLog(c.log);
    ASSERT_TRUE(Exists("graph.ans"));
    ExpectFile("week.ans", ReadFile("graph.ans"));
  }
}

// The whole evening's history, written by hand: names of code page 437
// letters, control bytes, quotes and XML's own characters.
std::string HostileHistory() {
  const std::int64_t t = SecondsAt("2026-12-22 18:00:00");
  return HistoryEntry(t, "Caf\x82 \x1b[2J", 'I') + HistoryEntry(t + 600, "CAF\x82 \x1b[2J", 'O', 600) +
         HistoryEntry(t + 700, "Say \"hi\", all", 'I') + HistoryEntry(t + 800, "Tom & Jerry <3>", 'I') +
         HistoryEntry(t + 900, "Back\\slash\x7f", 'I');
}

// A name planted to be a formula stays text in the form for spreadsheets,
// in the log's report and in the history's; --csv keeps it as it is.
TEST_F(HistoryReportTest, SpreadsheetFormMakesTextOfWhatASpreadsheetWouldEvaluate) {
  // What a board's IN and OUT of the first and an IN of the second leave.
  const std::string formula = "=cmd|' /C calc'!A0";
  const std::int64_t t = SecondsAt("2026-12-22 18:00:00");
  const std::string open_since = std::to_string(t + 1200);
  WriteFile("ZEB.CF", PlainSettings());
  WriteFile("ZEB.CFL", Record(formula, 0, 1, 600, "12/22/126") +
                           Record("@SUM(1)", static_cast<std::int32_t>(t + 1200), 1, 0, "12/22/126"));
  WriteFile("ZEB.CFH", HistoryEntry(t, formula, 'I') + HistoryEntry(t + 600, formula, 'O', 600) +
                           HistoryEntry(t + 1200, "@SUM(1)", 'I'));
  const std::string log_heading =
      "record,name,start_time,times_accessed,effective_accesses,total_seconds,average_minutes,last_used\r\n";
  const std::string day = "2026-12-22," "2026-12-22," "2026-12-22,";
  for (const bool guarded : {false, true}) {
    SCOPED_TRACE(guarded ? "--spreadsheet" : "--csv");
    const std::string mark = guarded ? "'" : "";
    const std::string form = guarded ? "--spreadsheet" : "--csv";
    ExpectOutput(ZebLog({form}), log_heading + "0," + mark + formula + ",0,1,1,600,10,12/22/126\r\n" + "1," + mark +
                                     "@SUM(1)," + open_since + ",1,1,0,0,12/22/126\r\n");
    ExpectOutput(ZebLog({"--history", form}), kCsvHeading + day + mark + formula +
                                                  ",1,10,600,2026-12-22 18:10:00,0\r\n" + day + mark +
                                                  "@SUM(1),1,0,0,2026-12-22 18:20:00,1\r\n");
  }
}

TEST_F(HistoryReportTest, NamesAreShownEscapedInEveryFormat) {
  WriteFile("ZEB.CF", PlainSettings());
  WriteFile("ZEB.CFH", HostileHistory());
  const std::string day = "2026-12-22";
  ExpectOutput(ZebLog({"--history"}),
               kTableHeading +
                   // é is one column, \x1b four.
                   day + "              Caf\xc3\xa9 \\x1b[2J" + Spaces(10) + "         1         10  2026-12-22 18:10:00     -\n" +
                   Row(day, "Say \"hi\", all", 1, 0, "2026-12-22 18:11:40", true) +
                   Row(day, "Tom & Jerry <3>", 1, 0, "2026-12-22 18:13:20", true) +
                   Row(day, "Back\\\\slash\\x7f", 1, 0, "2026-12-22 18:15:00", true));
  ExpectOutput(ZebLog({"--history", "--csv"}),
               kCsvHeading + day + "," + day + "," + day + ",Caf\xc3\xa9 \\x1b[2J,1,10,600,2026-12-22 18:10:00,0\r\n" +
                   day + "," + day + "," + day + ",\"Say \"\"hi\"\", all\",1,0,0,2026-12-22 18:11:40,1\r\n" + day +
                   "," + day + "," + day + ",Tom & Jerry <3>,1,0,0,2026-12-22 18:13:20,1\r\n" + day + "," + day +
                   "," + day + ",Back\\\\slash\\x7f,1,0,0,2026-12-22 18:15:00,1\r\n");
  const std::string fields = "{\"period\": \"" + day + "\", \"first_day\": \"" + day + "\", \"last_day\": \"" + day +
                             "\", \"door\": ";
  ExpectOutput(ZebLog({"--history", "--json"}),
               "[\n  " + fields + "\"Caf\xc3\xa9 \\u001b[2J\", \"visits\": 1, \"minutes\": 10, \"seconds\": 600, " +
                   "\"last_use\": \"2026-12-22 18:10:00\", \"open\": false},\n  " + fields +
                   "\"Say \\\"hi\\\", all\", \"visits\": 1, \"minutes\": 0, \"seconds\": 0, " +
                   "\"last_use\": \"2026-12-22 18:11:40\", \"open\": true},\n  " + fields +
                   "\"Tom & Jerry <3>\", \"visits\": 1, \"minutes\": 0, \"seconds\": 0, " +
                   "\"last_use\": \"2026-12-22 18:13:20\", \"open\": true},\n  " + fields +
                   "\"Back\\\\slash\\u007f\", \"visits\": 1, \"minutes\": 0, \"seconds\": 0, " +
                   "\"last_use\": \"2026-12-22 18:15:00\", \"open\": true}\n]\n");
}

TEST_F(HistoryReportTest, TheChartIsWellFormedAndNamesEachDoor) {
  WriteFile("ZEB.CF", PlainSettings());
  WriteFile("ZEB.CFH", HostileHistory());
  ExpectOutput(ZebLog({"--chart", "doors.svg", "--by", "day"}), "");
  ExpectOutput(ZebLog({"--chart", "empty.svg", "--from", "2027-01-01", "--to", "2027-01-31"}), "");
  const std::string chart = ReadFile("doors.svg");
  const std::string empty = ReadFile("empty.svg");
  EXPECT_TRUE(chart.rfind("<svg", 0) == 0 || chart.rfind("<?xml", 0) == 0) << chart.substr(0, 80);
  for (const char* name :
       {"Caf\xc3\xa9 \\x1b[2J", "Say &quot;hi&quot;, all", "Tom &amp; Jerry &lt;3&gt;", "Back\\\\slash\\x7f"}) {
    EXPECT_NE(chart.find(">" + std::string(name) + "<"), std::string::npos) << name;
  }
  for (const char* raw : {"\x1b", "\x7f", "\x82", "& ", "<3"}) {
    EXPECT_EQ(chart.find(raw), std::string::npos) << Printable(raw) << " reached the chart as it is";
  }
  EXPECT_NE(empty.find(">Nothing to show: no door was used in these periods.</text>"), std::string::npos) << empty;
  EXPECT_EQ(empty.find("Caf"), std::string::npos);

#ifdef _WIN32
  GTEST_SKIP() << "no xmllint for a Windows program to run: the charts' well-formedness is checked on the Linux "
                  "build (the same chart code)";
#else
  if (std::system("xmllint --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xmllint is not installed (apt-get install -y libxml2-utils): the charts' well-formedness is "
                    "not checked";
  }
#endif
  for (const char* file : {"doors.svg", "empty.svg"}) {
    const std::string command = "xmllint --noout '" + Path(file) + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << file << " is not well-formed XML";
  }
}

// A planted history: a door more than a report keeps, and a record far out
// of time order. What is kept is reported as it would be without the rest,
// each thing left out is told on standard error, a line each, and the exit
// code says that the report is not the whole history.
TEST_F(HistoryReportTest, WhatAPlantedHistoryHoldsBeyondTheBoundsIsToldAndTheExitIs1) {
  WriteFile("ZEB.CF", PlainSettings());
  const std::int64_t t = SecondsAt("2026-12-22 00:00:00");
  constexpr int kMostDoors = 10000;  // zeb-log's bound
  std::string history;
  // Door 10000 is the one beyond the bound.
  for (int door = 0; door <= kMostDoors; ++door) history += HistoryEntry(t + door, "Door " + std::to_string(door), 'I');
  history += HistoryEntry(t + 86400, "Door 0", 'O', 600) +       // the 23rd
             HistoryEntry(t + 86400 + 120, "Door 1", 'I') +       // 120 s on: the 22nd is reported
             HistoryEntry(t + 86400 - 1, "Door 2", 'I') +         // 121 s back, on the 22nd: left out
             HistoryEntry(t + 86400 + 180, "Door 10000", 'O', 60) +
             HistoryEntry(t + 900 * 86400, "Door 3", 'I');         // 900 days on
  WriteFile("ZEB.CFH", history);
  const std::string last_day = TimeText(t + 900 * 86400).substr(0, 10);

  std::string days = kTableHeading, whole = kTableHeading;
  const std::string span = "2026-12-22.." + last_day;
  for (int door = 0; door < kMostDoors; ++door) {
    const std::string name = "Door " + std::to_string(door);
    days += Row("2026-12-22", name, 1, 0, TimeText(t + door), true);
    if (door == 0) whole += Row(span, name, 1, 10, "2026-12-23 00:00:00", false);
    if (door == 1) whole += Row(span, name, 2, 0, "2026-12-23 00:02:00", true);
    if (door == 2) whole += Row(span, name, 2, 0, "2026-12-22 23:59:59", true);
    if (door == 3) whole += Row(span, name, 2, 0, last_day + " 00:00:00", true);
    if (door > 3) whole += Row(span, name, 1, 0, TimeText(t + door), true);
  }
  days += Row("2026-12-23", "Door 0", 0, 10, "2026-12-23 00:00:00", false) +
          Row("2026-12-23", "Door 1", 1, 0, "2026-12-23 00:02:00", true) +
          Row(last_day, "Door 3", 1, 0, last_day + " 00:00:00", true);
  const std::string doors_left_out =
      "zeb-log: left out 2 records of doors beyond the first 10,000, more than any board has (a damaged history, "
      "or one not written by zeb); --from, --to or --last reports a shorter span, with fewer doors\n";
  const std::string late_left_out =
      "zeb-log: left out 1 record more than 120 s out of time order, whose period was already reported; zeb-log "
      "--history --check lists them\n";
  const std::string periods_left_out =
      "zeb-log: the chart shows the last 856 of 901 periods; --by week or --by month, or a shorter span (--from, "
      "--to, --last), shows them all\n";
  const struct {
    std::vector<std::string> args;
    std::string output;
    std::string console;
  } kCases[] = {
      {{"--history", "--by", "day"}, days, doors_left_out + late_left_out},
      // One period, handed over at the end: nothing comes too late for it.
      {{"--history"}, whole, doors_left_out},
      {{"--chart", "doors.svg", "--by", "day"}, "", doors_left_out + late_left_out + periods_left_out},
      // The 22nd and the 23rd are of one week.
      {{"--chart", "doors.svg", "--by", "week"}, "", doors_left_out},
      {{"--graph", "week.ans"}, "", doors_left_out},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const ProcessResult result = ZebLog(c.args);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(Printable(result.standard_error), Printable(c.console));
    EXPECT_TRUE(result.standard_output == c.output) << "the output differs";
    if (c.args[0] != "--history") {
      // Drawn all the same, within its bound.
      ASSERT_TRUE(Exists(c.args[1]));
      EXPECT_LE(ReadFile(c.args[1]).size(), 1024u * 1024u);
      fs::remove(Path(c.args[1]));
    }
  }
  ExpectFile("ZEB.CFH", history);
}

TEST_F(HistoryReportTest, WrongRequestsAndDamagedHistoriesGetTheirExitCodes) {
  const std::string usage = Usage();
  ASSERT_EQ(usage.rfind("usage: zeb-log ", 0), 0u);
  const std::string log = Record("Chess", 0, 3, 600, "12/22/126");
  const std::string settings = PlainSettings();
  const std::string no_history =
      "zeb-log: " + Path("ZEB.CFH") + " does not exist: no usage history is kept (zeb-log --keep-history starts one)\n";
  const std::int64_t t = SecondsAt("2026-12-22 18:00:00");
  const std::string damaged =
      HistoryEntry(t, "Chess", 'I') + HistoryEntry(t - 121, "Chess", 'O', 60) +  // the clock set back
      HistoryEntry(t - 115, "Poker", 'I') +                                      // within 120 s: not told
      HistoryEntry(t + 60, "Odd\x1b", 'X') + HistoryEntry(t + 120, "Poker", 'O', 235) +
      HistoryEntry(t + 180, "Chess", 'I').substr(0, 25);  // torn
  const std::string extreme = HistoryEntry(INT64_MAX, "Big", 'I') + HistoryEntry(INT64_MIN, "Small", 'I');
#ifdef _WIN32
  // Windows reaches a file by its whole path: the missing directory is the
  // path that the new file's creation does not find.
  const std::string no_directory = SystemWords(ERROR_PATH_NOT_FOUND);
#else
  const std::string no_directory = "cannot open directory nowhere: No such file or directory";
#endif
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::optional<std::string> history;  // what the board keeps as its history, if it keeps one
    int exit_code;
    std::string output;
    std::string console;
  };
  const auto wrong = [&usage](const std::string& problem) { return "zeb-log: " + problem + "\n" + usage; };
  const std::vector<Case> cases = {
      {"--keep-history where one is kept, left as it is", {"--keep-history"}, damaged, 0,
       "zeb-log: the usage history is kept in " + Path("ZEB.CFH") + "\n", ""},
      {"--history without a history", {"--history"}, std::nullopt, 3, "", no_history},
      {"--graph without a history", {"--graph", "week.ans"}, std::nullopt, 3, "", no_history},
      {"--chart without a history", {"--chart", "doors.svg"}, std::nullopt, 3, "", no_history},
      {"a date that is no date", {"--history", "--from", "2026-02-30"}, damaged, 2, "",
       wrong("--from takes a date as YYYY-MM-DD, not 2026-02-30")},
      {"a date of another shape", {"--history", "--to", "22.12.2026"}, damaged, 2, "",
       wrong("--to takes a date as YYYY-MM-DD, not 22.12.2026")},
      {"a month 13", {"--graph", "week.ans", "--from", "2026-13-01"}, damaged, 2, "",
       wrong("--from takes a date as YYYY-MM-DD, not 2026-13-01")},
      {"--from after --to", {"--history", "--from", "2026-12-23", "--to", "2026-12-22"}, damaged, 2, "",
       wrong("--from is after --to")},
      {"a span of no days", {"--history", "--last", "0d"}, damaged, 2, "",
       wrong("--last takes a count of days, weeks or months such as 7d, 4w or 3m, not 0d")},
      {"a span of years", {"--history", "--last", "1y"}, damaged, 2, "",
       wrong("--last takes a count of days, weeks or months such as 7d, 4w or 3m, not 1y")},
      {"a span without its unit", {"--chart", "doors.svg", "--last", "7"}, damaged, 2, "",
       wrong("--last takes a count of days, weeks or months such as 7d, 4w or 3m, not 7")},
      {"--last with --from", {"--history", "--last", "7d", "--from", "2026-12-01"}, damaged, 2, "",
       wrong("--last or --from/--to, not both")},
      {"--by a year", {"--history", "--by", "year"}, damaged, 2, "", wrong("--by takes day, week or month, not year")},
      {"--graph by day", {"--graph", "week.ans", "--by", "day"}, damaged, 2, "",
       wrong("--graph draws one period: no --by")},
      {"--graph and --chart", {"--graph", "week.ans", "--chart", "doors.svg"}, damaged, 2, "",
       wrong("--graph or --chart, not both")},
      {"--check of a drawing", {"--check", "--graph", "week.ans"}, damaged, 2, "", wrong("--check draws nothing")},
      {"--keep-history with more", {"--keep-history", "--history"}, damaged, 2, "",
       wrong("--keep-history takes nothing else")},
      {"--from without its date", {"--history", "--from"}, damaged, 2, "", wrong("--from needs a value")},
      {"two history files", {"--history", "ZEB.CFH", "ZEB.CFH"}, damaged, 2, "", wrong("one file at most")},
      {"--graph over the log", {"--graph", "ZEB.CFL"}, damaged, 4, "", "zeb-log: ZEB.CFL is one of the board's own files\n"},
      {"--graph over the log by its whole path", {"--graph", Path("ZEB.CFL")}, damaged, 4, "",
       "zeb-log: " + Path("ZEB.CFL") + " is one of the board's own files\n"},
      {"--graph over the settings", {"--graph", "./ZEB.CF"}, damaged, 4, "",
       "zeb-log: ./ZEB.CF is one of the board's own files\n"},
      {"--chart over the history", {"--chart", "ZEB.CFH"}, damaged, 4, "",
       "zeb-log: ZEB.CFH is one of the board's own files\n"},
      {"--graph into a missing directory", {"--graph", "nowhere/week.ans"}, damaged, 4, "",
       "zeb-log: cannot write nowhere/week.ans (" + no_directory + ")\n"},
      {"--check of a damaged history",
       {"--history", "--check"},
       damaged,
       1,
       "history record 1 (Chess): its time 2026-12-22 17:57:59 is 121 s before an earlier record's\n"
       "history record 3 (Odd\\x1b): unknown kind 88\n"
       "history record 5: torn, only 25 of 40 bytes (a run was stopped while adding it; the next run writes over "
       "it)\n"
       "5 history records, 3 problems\n",
       ""},
      {"the board's check takes in its history",
       {"--check"},
       damaged,
       1,
       "1 records, 0 problems\n"
       "history record 1 (Chess): its time 2026-12-22 17:57:59 is 121 s before an earlier record's\n"
       "history record 3 (Odd\\x1b): unknown kind 88\n"
       "history record 5: torn, only 25 of 40 bytes (a run was stopped while adding it; the next run writes over "
       "it)\n"
       "5 history records, 3 problems\n",
       ""},
      // The unknown kind and the torn tail are left out; the OUT 121 s
      // before the IN still closes it.
      {"a damaged history reported",
       {"--history", "--csv"},
       damaged,
       0,
       kCsvHeading + "2026-12-22,2026-12-22,2026-12-22,Chess,1,1,60,2026-12-22 18:00:00,0\r\n" +
           "2026-12-22,2026-12-22,2026-12-22,Poker,1,3,235,2026-12-22 18:02:00,0\r\n",
       ""},
      // Times at the ends of the clock, 2^64 - 1 s apart: no local day
      // holds either.
      {"the check of times no calendar holds",
       {"--history", "--check"},
       extreme,
       1,
       "history record 1 (Small): its time ? is 18446744073709551615 s before an earlier record's\n"
       "2 history records, 1 problems\n",
       ""},
      {"the report of times no calendar holds", {"--history"}, extreme, 0, kTableHeading, ""},
  };
  // One board for every case, its files written anew.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* file : {"ZEB.CFH", "week.ans", "doors.svg"}) fs::remove(Path(file));
    WriteFile("ZEB.CF", settings);
    WriteFile("ZEB.CFL", log);
    if (c.history) WriteFile("ZEB.CFH", *c.history);
    const ProcessResult result = ZebLog(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(Printable(result.standard_output), Printable(c.output));
    EXPECT_EQ(Printable(result.standard_error), Printable(c.console));
    ExpectLog(log);
    ExpectFile("ZEB.CF", settings);
    if (c.history) {
      ExpectFile("ZEB.CFH", *c.history);
    } else {
      EXPECT_FALSE(Exists("ZEB.CFH"));
    }
    for (const char* drawn : {"week.ans", "doors.svg"}) EXPECT_FALSE(Exists(drawn)) << drawn;
  }
}

}  // namespace
}  // namespace zeb::testing
