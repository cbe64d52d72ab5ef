#include "main/run.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/c_text.h"
#include "doorlog/compaction.h"
#include "doorlog/door_action.h"
#include "doorlog/door_log.h"
#include "doorlog/door_record.h"
#include "graph/display_settings.h"
#include "graph/graph_writer.h"
#include "graph/ranking.h"
#include "main/program_paths.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/file_lock.h"
#include "platform/privilege.h"

namespace zeb {
namespace {

constexpr const char* kSyntaxMessage = "Syntax: ZEB \"doorname\" IN|OUT|RESET|SET [NOGRAPH]\r\n";

RunOutcome Fail(int exit_code, std::string message) { return RunOutcome{exit_code, std::move(message)}; }

// The longest a run waits for another node's run to finish. The longest
// legitimate hold, a RESET of a million doors, takes well under a second; a
// node that holds the lock for longer has hung, and the board must go on.
constexpr int kLockWaitSeconds = 30;

RunOutcome ReadFailed(const std::string& log_path, const Status& status) {
  return Fail(kExitBoardFileProblem, "Unable to Read " + log_path + ": " + status.reason() + "\r\n");
}

RunOutcome Unsafe(const Status& status) {
  return Fail(kExitBoardFileProblem, "Unsafe Directory: " + status.message() + "; zeb will not run there as root\r\n");
}

RunOutcome CompactionFailed(const CompactionFailure& failure, const std::string& log_path) {
  using Stage = CompactionFailure::Stage;
  switch (failure.stage) {
    case Stage::kRead:
      return ReadFailed(log_path, failure.status);
    case Stage::kWrite:
      return Fail(kExitRecordNotUpdated, "Hard Drive Full.\r\n");
    case Stage::kFlush:
      if (failure.status.code() == Status::Code::kNoSpace) return Fail(kExitRecordNotUpdated, "Hard Drive Full.\r\n");
      break;
    case Stage::kReopen:
      // The compacted log is in place; only the graph cannot be drawn from it.
      return Fail(kExitBoardFileProblem, "Unable to Assess: " + log_path + "\r\n");
    case Stage::kCreateTemporary:
    case Stage::kReplace:
      break;
  }
  return Fail(kExitRecordNotUpdated, "Unable to Compact the Log: " + failure.status.message() + "\r\n");
}

}  // namespace

RunOutcome RunZeb(const std::vector<std::string>& args) {
  const auto argument = [&args](std::size_t index) -> std::optional<std::string_view> {
    if (index < args.size()) return std::string_view(args[index]);
    return std::nullopt;
  };

  const std::optional<std::string> settings_path = LocateSettings();
  if (!settings_path) return Fail(kExitBoardFileProblem, "Unable to Locate: ZEB.CF\r\n");
  const ProgramPaths paths = PathsFor(*settings_path);

  // Nothing of the board is opened before it is settled who the run acts
  // as: a root run in a directory of the board's account becomes that
  // account.
  if (Status who = WorkAsOwnerOf(DirectoryOf(paths.settings)); !who.ok()) {
    if (who.code() == Status::Code::kUnsafe) return Unsafe(who);
    // A directory that cannot be examined cannot hold the log either.
    return Fail(kExitBoardFileProblem, "Unable to Assess: " + paths.log + "\r\n");
  }

  // Runs on one board serialize on this lock, held until the run ends: from
  // the search for the door's record to the last byte of the graph, no other
  // run sees or writes the log or the graph half-way. It is taken on a
  // companion file rather than on the log because compaction replaces the
  // log's file: a lock on the old file would not keep out a run that opens
  // the new one, and on some systems a waiting run that held the log open
  // would stop the replacement. The file stays; only the lock comes and goes.
  FileLock board_lock;
  if (Status locked = board_lock.Acquire(paths.lock, kLockWaitSeconds); !locked.ok()) {
    if (locked.code() == Status::Code::kBusy) return Fail(kExitBoardFileProblem, "Board Busy: " + paths.lock + "\r\n");
    // Without its directory the log cannot be created either, which is
    // what the board's sysop is told.
    if (locked.code() == Status::Code::kNotFound) {
      return Fail(kExitBoardFileProblem, "Unable to Assess: " + paths.log + "\r\n");
    }
    return Fail(kExitBoardFileProblem, "Unable to Assess: " + paths.lock + ": " + locked.reason() + "\r\n");
  }

  // The log is opened (and created) before the arguments are looked at.
  File log;
  if (!log.Open(paths.log, File::Mode::kOpenOrCreate).ok()) {
    return Fail(kExitBoardFileProblem, "Unable to Assess: " + paths.log + "\r\n");
  }

  const std::optional<Action> parsed = argument(2) ? ParseAction(*argument(2)) : std::nullopt;
  // The third word is tested for NOGRAPH whatever the action, even where SET
  // takes it as its count.
  const bool no_graph = argument(3) && EqualsIgnoringAsciiCase(*argument(3), "NOGRAPH");
  if (!parsed) return Fail(kExitSyntax, kSyntaxMessage);
  const Action action = *parsed;
  const std::string_view door_name = DoorNameOf(*argument(1));

  PlacedRecord placed;
  const auto find_failed = [&paths](const Status& found) {
    if (found.code() == Status::Code::kReadFailed) return ReadFailed(paths.log, found);
    return Fail(kExitRecordNotUpdated, "Hard Drive Full.\r\n");
  };
  // SET without a count still gives the door its record.
  if (action == Action::kSet && !argument(3)) {
    if (Status found = FindOrAppend(log, door_name, &placed); !found.ok()) return find_failed(found);
    return Fail(kExitRecordNotUpdated, "");
  }

  SetFigures set;
  if (action == Action::kSet) set = ParseSetFigures(*argument(3), argument(4));
  const std::int64_t now = CalendarSeconds();
  // Only IN and SET store the date; finding it costs a read of the time zone.
  std::string date_text;
  if (action == Action::kIn || action == Action::kSet) {
    const LocalDate today = LocalDateAt(now);
    date_text = DateText(today.year, today.month, today.day);
  }
  const auto apply = [&](DoorRecord& record) { ApplyAction(action, ActionTime{now, date_text}, set, record); };

  // A graph is drawn after OUT, SET and RESET. Its settings are read first so
  // that the ranking can be collected in the scan that finds the door (OUT,
  // SET) or in RESET's copy of the log: the log is read once. What goes
  // wrong with them is told only where it always has been, once the record
  // is written.
  const bool graph_due = action != Action::kIn && !no_graph;
  std::string settings_bytes;
  Status settings_read = Status::Ok();
  std::optional<DisplaySettings> settings;
  if (graph_due) {
    settings_read = ReadWholeFile(paths.settings, &settings_bytes);
    if (settings_read.ok()) settings = ParseSettings(settings_bytes);
  }
  std::optional<RankingBuilder> ranking;
  if (settings) ranking.emplace(settings->RanksByTime(), settings->max_rows);
  const auto rank = [&ranking](const DoorRecord& record) { ranking->Add(record); };

  // The part of the log after the door's record, when reading it failed: the
  // record is still written back, but the graph cannot be drawn, which is
  // told once the settings have been found to name a graph.
  Status rest_of_log = Status::Ok();
  if (ranking && action != Action::kReset) {
    if (Status found = FindOrAppendReadingAll(log, door_name, &placed, apply, rank, &rest_of_log); !found.ok()) {
      return find_failed(found);
    }
  } else {
    if (Status found = FindOrAppend(log, door_name, &placed); !found.ok()) return find_failed(found);
    apply(placed.record);
  }

  if (!WriteBack(log, placed).ok()) return Fail(kExitRecordNotUpdated, "Error Writing to Hard Drive.\r\n");

  if (action == Action::kReset) {
    // The new log's records, as they are copied, are the ones ranked.
    if (const std::optional<CompactionFailure> failure =
            CompactLog(log, paths.log, paths.temporary, ranking ? rank : std::function<void(const DoorRecord&)>())) {
      return CompactionFailed(*failure, paths.log);
    }
  }

  if (!graph_due) return RunOutcome{};
  if (!settings_read.ok()) return Fail(kExitBoardFileProblem, "Can't Locate " + paths.settings + "\r\n");
  if (!settings) return Fail(kExitBoardFileProblem, "No Graph File Named in " + paths.settings + "\r\n");
  // A screen drawn without every record is not shown, and nothing of the
  // graph is touched for it.
  if (!rest_of_log.ok()) return ReadFailed(paths.log, rest_of_log);
  const std::string& graph_path = settings->graph_file;

  // The graph may lie in a directory of its own; a root run that is still
  // root acts there as that directory's owner too. A shared directory such
  // as /tmp needs no refusal: the graph only ever replaces the name, through
  // a file created exclusively, and writes through nothing found there.
  // (In the board's own directory, the usual place, that is settled.)
  const std::string graph_directory = DirectoryOf(graph_path);
  if (graph_directory != DirectoryOf(paths.settings) && !WorkAsOwnerOf(graph_directory, false).ok()) {
    return Fail(kExitCannotCreateGraph, "Can't Create " + graph_path + "\r\n");
  }

  // The graph replaces the file at its name, so a graph named like one of
  // the board's own files would put a screen in place of the log, the
  // settings or the lock. (A link at the graph's name is replaced itself,
  // and the file it leads to is left alone.)
  FileReplacement graph;
  if (SameFileAsAny(graph_path, {&paths.log, &paths.settings, &paths.lock}) || !graph.Begin(graph_path).ok()) {
    return Fail(kExitCannotCreateGraph, "Can't Create " + graph_path + "\r\n");
  }

  const std::string screen = BuildGraph(*settings, ranking->Finish());

  // A reader of the graph sees the whole old screen until the new one takes
  // its place in one step; a write that fails leaves the old one.
  (void)log.Close();
  Status written = graph.Write(screen);
  if (written.ok()) written = graph.Commit();
  if (!written.ok()) return Fail(kExitGraphNotWritten, "");
  return RunOutcome{};
}

}  // namespace zeb
