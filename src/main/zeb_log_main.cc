// zeb-log: prints the door log and the usage history for people and
// programs, checks them for damage, and draws a period's screen and chart.
// It only ever reads the log and the history.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/escape.h"
#include "graph/display_settings.h"
#include "graph/graph_writer.h"
#include "graph/ranking.h"
#include "main/program_paths.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/file_replacement.h"
#include "platform/privilege.h"
#include "report/history_chart.h"
#include "report/history_report.h"
#include "report/log_checks.h"
#include "report/log_entry.h"
#include "report/log_formats.h"
#include "report/periods.h"

#ifndef ZEB_VERSION
#error "ZEB_VERSION is set by the build from the project version"
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitDamaged = 1;
constexpr int kExitUsage = 2;
constexpr int kExitUnreadable = 3;  // a file cannot be found, opened or read
constexpr int kExitOutputNotWritten = 4;

constexpr const char* kUsage =
    "usage: zeb-log [--table | --csv | --spreadsheet | --json | --check] [LOG-FILE]\n"
    "       zeb-log --history [--table | --csv | --spreadsheet | --json | --check] [PERIOD]\n"
    "               [--by day|week|month] [HISTORY-FILE]\n"
    "       zeb-log --graph FILE [PERIOD] [HISTORY-FILE]\n"
    "       zeb-log --chart FILE.svg [PERIOD] [--by day|week|month] [HISTORY-FILE]\n"
    "       zeb-log --keep-history\n"
    "       zeb-log --help | --version\n"
    "Prints the door log (by default the ZEB.CFL beside the ZEB.CF that zeb would\n"
    "use), or with --history the visits and minutes of each door by period from\n"
    "the usage history ZEB.CFH, which zeb keeps once --keep-history has created\n"
    "it. PERIOD is --from YYYY-MM-DD, --to YYYY-MM-DD (local dates, inclusive) or\n"
    "--last N followed by d, w or m (days, weeks, months up to today). --graph\n"
    "writes the period's screen as zeb draws the graph; --chart an SVG chart.\n"
    "--check reports damaged records and exits with status 1 if any; a report that\n"
    "leaves records out says so and exits with status 1 too. In the table and CSV\n"
    "a control character of a name shows as \\xHH and a backslash as \\\\;\n"
    "--spreadsheet is the CSV with an apostrophe before a name that a spreadsheet\n"
    "would take for a formula (one beginning with = + - or @).\n"
    "See zeb(1).\n";

constexpr const char* kVersion = "zeb-log " ZEB_VERSION "\n";

// The output goes out in pieces of about this size as the log is read, so a
// run takes the same memory whatever the log's length.
constexpr std::size_t kOutputPiece = 64 * 1024;

int Fail(int code, const std::string& message) {
  zeb::WriteConsole(message);
  return code;
}

int OutputNotWritten() { return Fail(kExitOutputNotWritten, "zeb-log: cannot write the output\n"); }

int Unsafe(const zeb::Status& status) {
  return Fail(kExitUnreadable, "zeb-log: Unsafe Directory: " + zeb::EscapeForTerminal(status.message()) +
                                   "; zeb-log will not run there as root\n");
}

// The one place a file is opened for reading. Run as root, the reader acts
// as the account that controls the file's path, as zeb does, and refuses a
// path that others share: a link planted there must not put another file on
// the screen.
zeb::Status OpenForReading(const std::string& path, zeb::File* file) {
  const zeb::PathParts parts = zeb::SplitPath(path);
  zeb::Directory directory;
  if (zeb::Status who = zeb::OpenTrustedDirectory(parts.directory, {{parts.name, true}}, &directory); !who.ok()) {
    return who;
  }
  return file->Open(directory, parts.name, zeb::File::Mode::kReadOnly);
}

// What the command line asks for.
struct Request {
  zeb::LogFormat format = zeb::LogFormat::kTable;
  bool check = false;
  bool history = false;
  bool keep_history = false;
  std::optional<std::string> from, to, last, by, graph, chart;
  std::optional<std::string> file;
};

int Usage(const std::string& problem) { return Fail(kExitUsage, "zeb-log: " + problem + "\n" + kUsage); }

// Reads the command line into *request; returns the exit code where the run
// ends there (--help, --version, a wrong word).
std::optional<int> ReadCommandLine(int argc, char** argv, Request* request) {
  const struct {
    std::string_view option;
    std::optional<std::string> Request::*value;
  } kValued[] = {{"--from", &Request::from}, {"--to", &Request::to},       {"--last", &Request::last},
                 {"--by", &Request::by},     {"--graph", &Request::graph}, {"--chart", &Request::chart}};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    bool valued = false;
    for (const auto& [option, value] : kValued) {
      if (arg != option) continue;
      if (i + 1 >= argc) return Usage(std::string(option) + " needs a value");
      request->*value = std::string(argv[++i]);
      request->history = valued = true;
    }
    if (valued) continue;
    if (arg == "--table" || arg == "--csv" || arg == "--spreadsheet" || arg == "--json" || arg == "--check") {
      request->check = arg == "--check";
      request->format = arg == "--csv"           ? zeb::LogFormat::kCsv
                        : arg == "--spreadsheet" ? zeb::LogFormat::kSpreadsheet
                        : arg == "--json"        ? zeb::LogFormat::kJson
                                                 : zeb::LogFormat::kTable;
    } else if (arg == "--history") {
      request->history = true;
    } else if (arg == "--keep-history") {
      request->keep_history = true;
    } else if (arg == "--help" || arg == "-h" || arg == "--version") {
      if (!zeb::WriteStandardOutput(arg == "--version" ? kVersion : kUsage)) return OutputNotWritten();
      return kExitOk;
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      return Usage("unknown option " + zeb::EscapeForTerminal(arg));
    } else if (request->file) {
      return Usage("one file at most");
    } else {
      request->file = std::string(arg);
    }
  }
  if (request->keep_history && (argc != 2)) return Usage("--keep-history takes nothing else");
  if (request->check && (request->graph || request->chart)) return Usage("--check draws nothing");
  if (request->graph && request->chart) return Usage("--graph or --chart, not both");
  if (request->last && (request->from || request->to)) return Usage("--last or --from/--to, not both");
  if (request->graph && request->by) return Usage("--graph draws one period: no --by");
  if (request->by && *request->by != "day" && *request->by != "week" && *request->by != "month") {
    return Usage("--by takes day, week or month, not " + zeb::EscapeForTerminal(*request->by));
  }
  return std::nullopt;
}

// Prints `log` (shown in messages as `shown_path`) as `request` asks, and
// returns the exit code. Problems found by a check are added to *problems.
int PrintLog(zeb::File& log, const Request& request, const std::string& shown_path, std::uint64_t* problems) {
  // Each record's text is added to `text` as it is read, and `text` is
  // written out whenever it has grown to a piece.
  std::string text;
  text.reserve(2 * kOutputPiece);
  bool written = true;
  const auto write_out = [&text, &written] {
    written = written && zeb::WriteStandardOutput(text);
    text.clear();
    return written;
  };
  zeb::LogChecker checker(zeb::CalendarSeconds());
  std::uint64_t records = 0;
  if (!request.check) text += zeb::LogHeader(request.format);
  const zeb::Status read = zeb::ScanLogEntries(log, [&](const zeb::LogEntry& entry) {
    ++records;
    if (request.check) {
      *problems += checker.Add(entry, &text);
    } else {
      zeb::AppendLogEntry(request.format, entry, &text);
    }
    return text.size() < kOutputPiece || write_out();
  });
  if (!read.ok()) {
    // What was read is shown; the end of a table or array, or the summary
    // of a check, would claim a whole log.
    if (!write_out()) return OutputNotWritten();
    return Fail(kExitUnreadable, "zeb-log: cannot read " + shown_path + " beyond its first " + std::to_string(records) +
                                     " records (" + zeb::EscapeForTerminal(read.reason()) + "); the output stops there\n");
  }
  if (request.check) {
    checker.Finish(&text);
    text += std::to_string(records) + " records, " + std::to_string(*problems) + " problems\n";
  } else {
    text += zeb::LogFooter(request.format, records);
  }
  if (!write_out()) return OutputNotWritten();
  return kExitOk;
}

// Checks the history (shown as `shown_path`); adds what it finds to *problems.
int CheckHistory(zeb::File& history, const std::string& shown_path, std::uint64_t* problems) {
  std::string text;
  bool written = true;
  zeb::HistoryChecker checker;
  std::uint64_t records = 0, found = 0;
  std::size_t torn = 0;
  const zeb::Status read = zeb::ScanHistory(
      history,
      [&](const zeb::HistoryRecord& record, std::uint64_t number) {
        ++records;
        found += checker.Add(record, number, &text);
        if (text.size() >= kOutputPiece) {
          written = written && zeb::WriteStandardOutput(text);
          text.clear();
        }
        return written;
      },
      &torn);
  if (!read.ok()) {
    if (!zeb::WriteStandardOutput(text)) return OutputNotWritten();
    return Fail(kExitUnreadable, "zeb-log: cannot read " + shown_path + " beyond its first " +
                                     std::to_string(records) + " records (" + zeb::EscapeForTerminal(read.reason()) +
                                     ")\n");
  }
  found += checker.Finish(torn, records, &text);
  text += std::to_string(records) + " history records, " + std::to_string(found) + " problems\n";
  *problems += found;
  if (!written || !zeb::WriteStandardOutput(text)) return OutputNotWritten();
  return kExitOk;
}

// The days a request's period options name, or the exit code of a wrong one.
std::optional<int> ReadPeriod(const Request& request, zeb::HistoryQuery* query) {
  if (request.by) {
    query->length = *request.by == "day"    ? zeb::PeriodLength::kDay
                    : *request.by == "week" ? zeb::PeriodLength::kWeek
                                            : zeb::PeriodLength::kMonth;
  }
  for (const auto& [text, day, option] : {std::make_tuple(&request.from, &query->first_day, "--from"),
                                          std::make_tuple(&request.to, &query->last_day, "--to")}) {
    if (!*text) continue;
    *day = zeb::ParseIsoDate(**text);
    if (!*day) return Usage(std::string(option) + " takes a date as YYYY-MM-DD, not " + zeb::EscapeForTerminal(**text));
  }
  if (request.last) {
    zeb::LocalDays days;
    const std::optional<std::int64_t> today = days.DayOf(zeb::CalendarSeconds());
    if (!today) return Fail(kExitUnreadable, "zeb-log: the system cannot tell today's date\n");
    query->first_day = zeb::FirstDayOfLast(*request.last, *today);
    query->last_day = today;
    if (!query->first_day) {
      return Usage("--last takes a count of days, weeks or months such as 7d, 4w or 3m, not " +
                   zeb::EscapeForTerminal(*request.last));
    }
  }
  if (query->first_day && query->last_day && *query->first_day > *query->last_day) {
    return Usage("--from is after --to");
  }
  return std::nullopt;
}

// The boards a run reads, each directory opened once and kept: the board
// located as zeb locates it (its settings draw the period's screen, and its
// history is read where none is named) and the board of a history named on
// the command line. No output replaces one of their files, known by device
// and inode in the directories they are read from, whatever path leads to
// them.
struct Boards {
  const zeb::ProgramPaths* located = nullptr;
  zeb::Directory located_directory;      // open once the run reads the located board
  zeb::Directory named_directory;        // the named history's, open once it is read
  std::vector<std::string> named_files;  // the named history and, by its name, its board's files
  // The history as it was opened, whatever link led to it.
  std::optional<zeb::FileIdentity> history_read;
};

// Opens the located board's directory for the files the run reads there,
// where it is not open yet.
zeb::Status OpenLocatedBoard(Boards* boards) {
  if (boards->located_directory.is_open()) return zeb::Status::Ok();
  const zeb::ProgramPaths& board = *boards->located;
  return zeb::OpenTrustedDirectory(board.directory, {{board.settings_name, true}, {board.history_name, true}},
                                   &boards->located_directory,
                                   board.in_current_directory ? zeb::PathStart::kCurrentDirectory
                                                              : zeb::PathStart::kAsWritten);
}

// The files of `boards` (their settings, log, lock and history), known
// before the output's directory is reached, by the account the run is:
// the output may be written as one that cannot look at them. Fails where
// one cannot be looked at.
zeb::Status TakeBoardFiles(const Boards& boards, zeb::FileIdentities* files) {
  if (boards.located_directory.is_open()) {
    const zeb::ProgramPaths& board = *boards.located;
    if (zeb::Status looked = files->Add(boards.located_directory, {&board.settings_name, &board.log_name,
                                                                   &board.lock_name, &board.history_name});
        !looked.ok()) {
      return looked;
    }
  }
  if (boards.history_read) files->Add(*boards.history_read);
  if (!boards.named_directory.is_open()) return zeb::Status::Ok();
  for (const std::string& file : boards.named_files) {
    if (zeb::Status looked = files->Add(boards.named_directory, {&file}); !looked.ok()) return looked;
  }
  return zeb::Status::Ok();
}

// Puts `bytes` in place of the file at `path` in one step: a reader sees
// the whole old file or the whole new one, whichever other runs write it at
// the same moment. Nothing is kept beside it (it may be a web directory's).
// Never one of the files of the boards the run reads.
int WriteReplacing(const std::string& path, const std::string& bytes, Boards& boards) {
  const std::string shown = zeb::EscapeForTerminal(path);
  const zeb::PathParts parts = zeb::SplitPath(path);
  const auto undecided = [&shown](const zeb::Status& looked) {
    return Fail(kExitOutputNotWritten, "zeb-log: cannot write " + shown +
                                           " (cannot tell whether it is one of the board's own files: " +
                                           zeb::EscapeForTerminal(looked.message()) + ")\n");
  };
  // A located board that is not read yet is opened first, as it would be
  // for reading: a board that is not there has no files to keep.
  if (boards.located) {
    if (zeb::Status who = OpenLocatedBoard(&boards); !who.ok() && who.code() != zeb::Status::Code::kNotFound) {
      if (who.code() == zeb::Status::Code::kUnsafe) return Unsafe(who);
      return undecided(who);
    }
  }
  zeb::FileIdentities board_files;
  if (zeb::Status looked = TakeBoardFiles(boards, &board_files); !looked.ok()) return undecided(looked);
  zeb::Directory directory;
  if (zeb::Status who = zeb::OpenTrustedDirectory(parts.directory, {{parts.name}}, &directory); !who.ok()) {
    if (who.code() == zeb::Status::Code::kUnsafe) return Unsafe(who);
    return Fail(kExitOutputNotWritten, "zeb-log: cannot write " + shown + " (" + zeb::EscapeForTerminal(who.message()) + ")\n");
  }
  bool own_file = false;
  if (zeb::Status looked = board_files.Holds(directory, parts.name, &own_file); !looked.ok()) return undecided(looked);
  if (own_file) return Fail(kExitOutputNotWritten, "zeb-log: " + shown + " is one of the board's own files\n");
  zeb::FileReplacement replacement;
  zeb::Status written = replacement.Begin(directory, parts.name, zeb::FileReplacement::Spare::kNone);
  if (written.ok()) written = replacement.Write(bytes);
  if (written.ok()) written = replacement.Commit();
  if (!written.ok()) {
    return Fail(kExitOutputNotWritten, "zeb-log: cannot write " + shown + " (" + zeb::EscapeForTerminal(written.reason()) + ")\n");
  }
  return kExitOk;
}

// The period's screen, drawn from the board's settings as zeb draws its
// graph from the log.
int DrawPeriodScreen(const std::vector<zeb::DoorRecord>& period_records, const Request& request, Boards& boards) {
  if (!boards.located) return Fail(kExitUnreadable, "zeb-log: Unable to Locate: ZEB.CF\n");
  const zeb::ProgramPaths& board = *boards.located;
  const std::string shown_settings = zeb::EscapeForTerminal(board.settings);
  if (zeb::Status who = OpenLocatedBoard(&boards); !who.ok()) {
    if (who.code() == zeb::Status::Code::kUnsafe) return Unsafe(who);
    return Fail(kExitUnreadable, "zeb-log: Can't Locate " + shown_settings + "\n");
  }
  std::string settings_bytes;
  if (!zeb::ReadWholeFile(boards.located_directory, board.settings_name, &settings_bytes).ok()) {
    return Fail(kExitUnreadable, "zeb-log: Can't Locate " + shown_settings + "\n");
  }
  const std::optional<zeb::DisplaySettings> settings = zeb::ParseSettings(settings_bytes);
  if (!settings) return Fail(kExitUnreadable, "zeb-log: No Graph File Named in " + shown_settings + "\n");
  zeb::RankingBuilder ranking(settings->RanksByTime(), settings->max_rows);
  for (const zeb::DoorRecord& record : period_records) ranking.Add(record);
  return WriteReplacing(*request.graph, zeb::BuildGraph(*settings, ranking.Finish()), boards);
}

// A count as the messages show it: 1,000,000.
std::string Counted(std::uint64_t count) {
  std::string digits = std::to_string(count);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// "1 record", "2,000 records".
std::string Records(std::uint64_t count) { return Counted(count) + (count == 1 ? " record" : " records"); }

// What a report or chart left out, a line each, or "" for nothing.
std::string LeftOutLines(const zeb::HistoryLeftOut& left_out) {
  std::string lines;
  if (left_out.beyond_doors != 0) {
    lines += "zeb-log: left out " + Records(left_out.beyond_doors) + " of doors beyond the first " +
             Counted(zeb::HistoryDoors::kMostDoors) +
             ", more than any board has (a damaged history, or one not written by zeb); --from, --to or --last "
             "reports a shorter span, with fewer doors\n";
  }
  if (left_out.out_of_order != 0) {
    lines += "zeb-log: left out " + Records(left_out.out_of_order) + " more than " +
             std::to_string(zeb::HistoryChecker::kClockStep) +
             " s out of time order, whose period was already reported; zeb-log --history --check lists them\n";
  }
  return lines;
}

// Ends a run whose output is written: with kExitDamaged and the messages of
// what it left out, so that a partial report is never taken for a whole one.
int Written(const std::string& left_out) {
  if (left_out.empty()) return kExitOk;
  return Fail(kExitDamaged, left_out);
}

int ReportHistory(zeb::File& history, const Request& request, const std::string& shown_path, Boards& boards) {
  zeb::HistoryQuery query;
  if (const std::optional<int> wrong = ReadPeriod(request, &query)) return *wrong;
  const auto unread = [&shown_path](std::uint64_t records, const zeb::Status& read, const char* what_then) {
    return Fail(kExitUnreadable, "zeb-log: cannot read " + shown_path + " beyond its first " +
                                     std::to_string(records) + " records (" + zeb::EscapeForTerminal(read.reason()) +
                                     "); " + what_then + "\n");
  };
  if (request.chart) {
    zeb::HistoryChart chart;
    if (const zeb::Status read = zeb::ChartHistory(history, query, "Door usage", &chart); !read.ok()) {
      return unread(chart.records, read, "nothing is shown");
    }
    if (const int code = WriteReplacing(*request.chart, chart.svg, boards); code != kExitOk) return code;
    std::string left_out = LeftOutLines(chart.left_out);
    if (chart.drawn < static_cast<std::uint64_t>(chart.periods)) {
      left_out += "zeb-log: the chart shows the last " + Counted(chart.drawn) + " of " +
                  Counted(static_cast<std::uint64_t>(chart.periods)) +
                  " periods; --by week or --by month, or a shorter span (--from, --to, --last), shows them all\n";
    }
    return Written(left_out);
  }

  // The period's screen takes the one period's rows; a report is written
  // out period by period, in pieces of about kOutputPiece.
  zeb::HistoryDoors doors;
  std::vector<zeb::DoorRecord> period_records;
  std::string text;
  bool written = true;
  const auto write_out = [&text, &written] {
    written = written && zeb::WriteStandardOutput(text);
    text.clear();
    return written;
  };
  std::uint64_t rows = 0;
  if (!request.graph) zeb::AppendHistoryHeader(request.format, &text);
  zeb::HistoryGatherer gatherer(query, &doors, [&](const zeb::Period& period,
                                                   const std::vector<zeb::PeriodRow>& period_rows) {
    if (request.graph) {
      period_records = zeb::PeriodRecords(period_rows, doors.names());
      return true;
    }
    for (const zeb::PeriodRow& row : period_rows) {
      zeb::AppendHistoryRow(request.format, period, row, doors.names()[row.door], &rows, &text);
      if (text.size() >= kOutputPiece && !write_out()) return false;
    }
    return true;
  });
  std::uint64_t records = 0;
  if (const zeb::Status read = zeb::GatherHistory(history, &gatherer, zeb::kWholeHistory, &records); !read.ok()) {
    // A screen of part of the history would claim figures it does not
    // have. What a report has written cannot be taken back: it stops
    // there, without the end of a table or array.
    if (request.graph) return unread(records, read, "nothing is shown");
    if (!write_out()) return OutputNotWritten();
    return unread(records, read, "the output stops there");
  }
  if (!written) return OutputNotWritten();
  gatherer.Finish();
  if (request.graph) {
    if (const int code = DrawPeriodScreen(period_records, request, boards); code != kExitOk) return code;
    return Written(LeftOutLines(gatherer.left_out()));
  }
  zeb::AppendHistoryFooter(request.format, rows, &text);
  if (!write_out()) return OutputNotWritten();
  return Written(LeftOutLines(gatherer.left_out()));
}

// Creates the history beside the settings, empty, for zeb to add to.
int KeepHistory(const std::optional<zeb::ProgramPaths>& board) {
  if (!board) return Fail(kExitUnreadable, "zeb-log: Unable to Locate: ZEB.CF\n");
  const std::string shown = zeb::EscapeForTerminal(board->history);
  zeb::Directory directory;
  if (zeb::Status who = zeb::OpenTrustedDirectory(
          board->directory,
          {{board->settings_name, true}, {board->log_name}, {board->lock_name}, {board->history_name}}, &directory,
          board->in_current_directory ? zeb::PathStart::kCurrentDirectory : zeb::PathStart::kAsWritten);
      !who.ok()) {
    if (who.code() == zeb::Status::Code::kUnsafe) return Unsafe(who);
    return Fail(kExitOutputNotWritten, "zeb-log: cannot create " + shown + " (" + zeb::EscapeForTerminal(who.message()) + ")\n");
  }
  zeb::File history;
  std::string said = "zeb-log: the usage history is kept in " + shown + "\n";
  zeb::Status opened = history.Open(directory, board->history_name, zeb::File::Mode::kOpenExisting);
  if (opened.code() == zeb::Status::Code::kNotFound) {
    opened = history.Open(directory, board->history_name, zeb::File::Mode::kCreateExclusive);
    if (opened.ok()) opened = history.Close();
    said = "zeb-log: created " + shown + "; zeb adds every visit to it from now on\n";
  }
  if (!opened.ok()) {
    return Fail(kExitOutputNotWritten, "zeb-log: cannot create " + shown + " (" + zeb::EscapeForTerminal(opened.message()) + ")\n");
  }
  if (!zeb::WriteStandardOutput(said)) return OutputNotWritten();
  return kExitOk;
}

// Says why the file at `path` could not be opened (`opened`) and returns
// the exit code; `missing_advice`, where given, is what to do if it is not there.
int OpenFailed(const std::string& path, const zeb::Status& opened, const char* missing_advice) {
  const std::string shown = zeb::EscapeForTerminal(path);
  if (opened.code() == zeb::Status::Code::kUnsafe) return Unsafe(opened);
  if (opened.code() == zeb::Status::Code::kNotFound && missing_advice != nullptr) {
    return Fail(kExitUnreadable, "zeb-log: " + shown + " does not exist: " + missing_advice + "\n");
  }
  return Fail(kExitUnreadable, "zeb-log: cannot read " + shown + " (" + zeb::EscapeForTerminal(opened.message()) + ")\n");
}

// Opens the file at `path` for reading, or says why it cannot be and
// returns the exit code.
std::optional<int> Open(const std::string& path, zeb::File* file, const char* missing_advice) {
  const zeb::Status opened = OpenForReading(path, file);
  if (opened.ok()) return std::nullopt;
  return OpenFailed(path, opened, missing_advice);
}

// Opens a history named on the command line, from its directory kept in
// *boards with the names of its board's files.
zeb::Status OpenNamedHistory(const std::string& path, Boards* boards, zeb::File* history) {
  const zeb::PathParts parts = zeb::SplitPath(path);
  if (zeb::Status who = zeb::OpenTrustedDirectory(parts.directory, {{parts.name, true}}, &boards->named_directory);
      !who.ok()) {
    return who;
  }
  boards->named_files = {parts.name};
  if (const std::optional<zeb::ProgramPaths> named = zeb::BoardOfHistory(parts.name)) {
    boards->named_files.insert(boards->named_files.end(), {named->settings_name, named->log_name, named->lock_name});
  }
  return history->Open(boards->named_directory, parts.name, zeb::File::Mode::kReadOnly);
}

// Opens the history the run reads, the one named on the command line or
// else the located board's, from a directory kept in *boards: its board's
// files are then known to what the run writes.
zeb::Status OpenHistory(const Request& request, Boards* boards, zeb::File* history) {
  zeb::Status opened = zeb::Status::Ok();
  if (!request.file) {
    opened = OpenLocatedBoard(boards);
    if (opened.ok()) {
      opened = history->Open(boards->located_directory, boards->located->history_name, zeb::File::Mode::kReadOnly);
    }
  } else {
    opened = OpenNamedHistory(*request.file, boards, history);
  }
  if (!opened.ok()) return opened;
  zeb::FileIdentity identity;
  if (zeb::Status looked = history->Identity(&identity); !looked.ok()) return looked;
  boards->history_read = identity;
  return zeb::Status::Ok();
}

constexpr const char* kNoHistory = "no usage history is kept (zeb-log --keep-history starts one)";

}  // namespace

int main(int argc, char** argv) {
  Request request;
  if (const std::optional<int> ended = ReadCommandLine(argc, argv, &request)) return *ended;
  const bool needs_board = !request.file || request.graph || request.keep_history;
  const std::optional<zeb::ProgramPaths> board = needs_board ? zeb::LocateSettings() : std::nullopt;
  if (request.keep_history) return KeepHistory(board);
  if (!request.file && !board) return Fail(kExitUnreadable, "zeb-log: Unable to Locate: ZEB.CF\n");

  // Paths come from the board's settings or the command line; whatever bytes
  // they hold, they reach the console escaped.
  if (request.history) {
    const std::string path = request.file ? *request.file : board->history;
    Boards boards;
    if (board) boards.located = &*board;
    zeb::File history;
    if (const zeb::Status opened = OpenHistory(request, &boards, &history); !opened.ok()) {
      return OpenFailed(path, opened, kNoHistory);
    }
    const std::string shown = zeb::EscapeForTerminal(path);
    if (!request.check) return ReportHistory(history, request, shown, boards);
    std::uint64_t problems = 0;
    if (const int code = CheckHistory(history, shown, &problems); code != kExitOk) return code;
    return problems > 0 ? kExitDamaged : kExitOk;
  }

  const std::string log_path = request.file ? *request.file : board->log;
  zeb::File log;
  if (const std::optional<int> failed = Open(log_path, &log, nullptr)) return *failed;
  std::uint64_t problems = 0;
  if (const int code = PrintLog(log, request, zeb::EscapeForTerminal(log_path), &problems); code != kExitOk) return code;
  // The board's own check looks at its history too, where one is kept.
  if (request.check && !request.file) {
    zeb::File history;
    const zeb::Status opened = OpenForReading(board->history, &history);
    if (opened.code() != zeb::Status::Code::kNotFound) {
      if (!opened.ok()) return OpenFailed(board->history, opened, nullptr);
      if (const int code = CheckHistory(history, zeb::EscapeForTerminal(board->history), &problems); code != kExitOk) {
        return code;
      }
    }
  }
  return problems > 0 ? kExitDamaged : kExitOk;
}
