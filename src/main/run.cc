#include "main/run.h"

#include <optional>
#include <string_view>
#include <vector>

#include "base/c_text.h"
#include "base/escape.h"
#include "doorlog/compaction.h"
#include "doorlog/door_action.h"
#include "doorlog/door_log.h"
#include "doorlog/door_record.h"
#include "doorlog/history_record.h"
#include "graph/display_settings.h"
#include "graph/graph_writer.h"
#include "graph/ranking.h"
#include "main/program_paths.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/file_replacement.h"
#include "platform/file_lock.h"
#include "platform/privilege.h"

namespace zeb {
namespace {

// What each action word of a command line does, one row per word. The run's
// steps consult the row; none of them asks which word it was.
struct ActionPlan {
  std::string_view word;  // in any case of its ASCII letters
  // What the action does to the door's record (ApplyAction); none leaves it
  // as it was found (or appended).
  std::optional<Action> change;
  bool stores_date;     // the change stores today's date: finding it costs a read of the time zone
  bool takes_figures;   // the next words are a count and minutes; without a count the door only gets its record
  bool timed_at_start;  // the change's moment is the run's start, not the moment the lock is held
  // The log is compacted once the record is written back; the graph then
  // ranks the records the compaction copies rather than those of the scan.
  bool compacts;
  bool draws_graph;     // the graph is redrawn
  bool takes_nograph;   // NOGRAPH as the third word leaves the graph alone
};

// A visit ends when its OUT starts: the door has ended then, and a wait for
// another node's lock is no time spent in the door. IN (and the sysop's
// actions) take the time once they hold the lock: the door starts after it.
// clang-format off
constexpr ActionPlan kActionPlans[] = {
    // word    change          date   figures at start compacts graph  NOGRAPH
    {"IN",     Action::kIn,    true,  false,  false,   false,   false, false},
    {"OUT",    Action::kOut,   false, false,  true,    false,   true,  true},
    {"RESET",  Action::kReset, false, false,  false,   true,    true,  true},
    {"SET",    Action::kSet,   true,  true,   false,   false,   true,  true},
};
// clang-format on

const ActionPlan* PlanOf(std::string_view word) {
  for (const ActionPlan& plan : kActionPlans) {
    if (EqualsIgnoringAsciiCase(word, plan.word)) return &plan;
  }
  return nullptr;
}

// The shape of an action's command line, as both the usage and the syntax
// line show it.
std::string CommandLineShape() {
  std::string shape = "\"doorname\" ";
  for (const ActionPlan& plan : kActionPlans) {
    if (&plan != kActionPlans) shape += '|';
    shape += plan.word;
  }
  return shape + " [NOGRAPH]";
}

std::string SyntaxMessage() { return "Syntax: ZEB " + CommandLineShape() + "\r\n"; }

// Every message is one line, and every byte of a path or a reason in it is
// shown as text: a control byte of a name planted in the settings must not
// reach the operator's terminal as an escape sequence.
RunOutcome Fail(int exit_code, const std::string& message) {
  constexpr std::string_view kLineEnd = "\r\n";
  const bool ended = message.size() >= kLineEnd.size() &&
                     message.compare(message.size() - kLineEnd.size(), kLineEnd.size(), kLineEnd) == 0;
  const std::string_view line = ended ? std::string_view(message).substr(0, message.size() - kLineEnd.size())
                                      : std::string_view(message);
  return RunOutcome{exit_code, EscapeForTerminal(line) + (ended ? std::string(kLineEnd) : std::string())};
}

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
    case Stage::kSyncDirectory:
      // The new log is in place, but the disk may not have its name yet.
      if (failure.status.code() == Status::Code::kNoSpace) return Fail(kExitRecordNotUpdated, "Hard Drive Full.\r\n");
      break;
    case Stage::kCreateTemporary:
    case Stage::kReplace:
      break;
  }
  return Fail(kExitRecordNotUpdated, "Unable to Compact the Log: " + failure.status.message() + "\r\n");
}

RunOutcome FindFailed(const std::string& log_path, const Status& found) {
  if (found.code() == Status::Code::kReadFailed) return ReadFailed(log_path, found);
  return Fail(kExitRecordNotUpdated, "Hard Drive Full.\r\n");
}

// What a run holds from its first step to its last: the board's files,
// reached from the board's directory, and the lock that keeps other runs out.
struct BoardRun {
  std::optional<ProgramPaths> paths;
  Directory board;
  FileLock lock;
  File log;
};

// Nothing of the board is opened before it is settled who the run acts as:
// a root run in a directory the board's account controls becomes that
// account. The directory is opened once; every file of the board is reached
// from it.
std::optional<RunOutcome> LocateAndSettle(BoardRun& run) {
  run.paths = LocateSettings();
  if (!run.paths) return Fail(kExitBoardFileProblem, "Unable to Locate: ZEB.CF\r\n");
  const ProgramPaths& paths = *run.paths;
  if (Status who = OpenTrustedDirectory(paths.directory,
                                       {{paths.settings_name, true}, {paths.log_name}, {paths.lock_name}, {paths.history_name}}, &run.board,
                                       paths.in_current_directory ? PathStart::kCurrentDirectory : PathStart::kAsWritten);
      !who.ok()) {
    if (who.code() == Status::Code::kUnsafe) return Unsafe(who);
    // A directory that cannot be examined cannot hold the log either.
    return Fail(kExitBoardFileProblem, "Unable to Assess: " + paths.log + "\r\n");
  }
  return std::nullopt;
}

// Runs on one board serialize on this lock, held until the run ends: from
// the search for the door's record to the last byte of the graph, no other
// run sees or writes the log or the graph half-way. It is taken on a
// companion file rather than on the log because compaction replaces the
// log's file: a lock on the old file would not keep out a run that opens
// the new one, and on some systems a waiting run that held the log open
// would stop the replacement. The file stays; only the lock comes and goes.
std::optional<RunOutcome> Lock(BoardRun& run) {
  const ProgramPaths& paths = *run.paths;
  if (Status locked = run.lock.Acquire(run.board, paths.lock_name, kLockWaitSeconds); !locked.ok()) {
    if (locked.code() == Status::Code::kBusy) return Fail(kExitBoardFileProblem, "Board Busy: " + paths.lock + "\r\n");
    // Without its directory the log cannot be created either, which is
    // what the board's sysop is told.
    if (locked.code() == Status::Code::kNotFound) {
      return Fail(kExitBoardFileProblem, "Unable to Assess: " + paths.log + "\r\n");
    }
    return Fail(kExitBoardFileProblem, "Unable to Assess: " + paths.lock + ": " + locked.reason() + "\r\n");
  }
  return std::nullopt;
}

// The log is opened (and created) before the arguments are looked at.
std::optional<RunOutcome> OpenLog(BoardRun& run) {
  if (!run.log.Open(run.board, run.paths->log_name, File::Mode::kOpenOrCreate).ok()) {
    return Fail(kExitBoardFileProblem, "Unable to Assess: " + run.paths->log + "\r\n");
  }
  return std::nullopt;
}

// A written log is closed before the run says it succeeded: a network file
// system reports a write that did not reach the server only there.
std::optional<RunOutcome> CloseWrittenLog(File& log) {
  if (Status closed = log.Close(); !closed.ok()) {
    if (closed.code() == Status::Code::kNoSpace) return Fail(kExitRecordNotUpdated, "Hard Drive Full.\r\n");
    return Fail(kExitRecordNotUpdated, "Error Writing to Hard Drive.\r\n");
  }
  return std::nullopt;
}

// The words of the command line, read once the log is open. The door's name
// is cut to what is stored and matched here, where it enters.
struct CommandLine {
  const ActionPlan* plan = nullptr;  // none for a word that names no action
  DoorName door{""};
  bool no_graph = false;
  std::optional<std::string_view> count_word;
  std::optional<std::string_view> minutes_word;
};

CommandLine ReadCommandLine(const std::vector<std::string>& args) {
  const auto argument = [&args](std::size_t index) -> std::optional<std::string_view> {
    if (index < args.size()) return std::string_view(args[index]);
    return std::nullopt;
  };
  CommandLine line;
  if (argument(2)) line.plan = PlanOf(*argument(2));
  if (line.plan == nullptr) return line;
  line.door = DoorName(*argument(1));
  // The third word is tested for NOGRAPH whatever the action, even where SET
  // takes it as its count.
  line.no_graph = line.plan->takes_nograph && argument(3) && EqualsIgnoringAsciiCase(*argument(3), "NOGRAPH");
  line.count_word = argument(3);
  line.minutes_word = argument(4);
  return line;
}

// An action that takes figures but was given no count still gives the door
// its record, and says the record was not updated.
RunOutcome GiveDoorItsRecord(BoardRun& run, const CommandLine& line) {
  PlacedRecord placed;
  if (Status found = FindOrAppend(run.log, line.door, &placed, [](DoorRecord&) {}); !found.ok()) {
    return FindFailed(run.paths->log, found);
  }
  if (std::optional<RunOutcome> failed = CloseWrittenLog(run.log)) return *failed;
  return Fail(kExitRecordNotUpdated, "");
}

// What the plan's change needs, taken before anything else is read.
struct RecordChange {
  std::optional<Action> action;
  std::int64_t now = 0;
  std::string date_text;
  SetFigures set;

  void operator()(DoorRecord& record) const {
    if (action) ApplyAction(*action, ActionTime{now, date_text}, set, record);
  }
};

RecordChange ChangeOf(const CommandLine& line, std::int64_t started) {
  const ActionPlan& plan = *line.plan;
  RecordChange change;
  change.action = plan.change;
  if (plan.takes_figures) change.set = ParseSetFigures(*line.count_word, line.minutes_word);
  change.now = plan.timed_at_start ? started : CalendarSeconds();
  if (plan.stores_date) {
    const LocalDate today = LocalDateAt(change.now);
    change.date_text = DateText(today.year, today.month, today.day);
  }
  return change;
}

// The ranking of the graph, collected in the one read of the log that the
// run makes anyway.
class RankingVisitor final : public RecordVisitor {
 public:
  explicit RankingVisitor(const DisplaySettings& settings) : builder_(settings.RanksByTime(), settings.max_rows) {}
  void Visit(const DoorRecord& record) override { builder_.Add(record); }
  Ranking Finish() { return builder_.Finish(); }

 private:
  RankingBuilder builder_;
};

// The graph a run is to draw. Its settings are read before the log so that
// the ranking can be collected in the scan that finds the door, or in the
// compaction's copy of the log: the log is read once. What goes wrong with
// them is told only where it always has been, once the record is written.
struct GraphDue {
  bool due = false;
  Status settings_read = Status::Ok();
  std::string settings_bytes;
  std::optional<DisplaySettings> settings;
  std::optional<RankingVisitor> ranking;
  // The part of the log after the door's record, when reading it failed:
  // the record is still written back, but the graph cannot be drawn, which
  // is told once the settings have been found to name a graph.
  Status rest_of_log = Status::Ok();
};

void ReadGraphSettings(const BoardRun& run, const CommandLine& line, GraphDue& graph) {
  graph.due = line.plan->draws_graph && !line.no_graph;
  if (!graph.due) return;
  graph.settings_read = ReadWholeFile(run.board, run.paths->settings_name, &graph.settings_bytes);
  if (graph.settings_read.ok()) graph.settings = ParseSettings(graph.settings_bytes);
  if (graph.settings) graph.ranking.emplace(*graph.settings);
}

// Finds the door's record (or appends it), changes it and writes it back;
// *history gets what the change means for the usage history.
std::optional<RunOutcome> ChangeDoorRecord(BoardRun& run, const CommandLine& line, const RecordChange& change,
                                           GraphDue& graph, std::optional<HistoryRecord>* history) {
  RecordVisitor* rank_in_scan = graph.ranking && !line.plan->compacts ? &*graph.ranking : nullptr;
  const auto change_and_note = [&change, history](DoorRecord& record) {
    const DoorRecord before = record;
    change(record);
    if (change.action) *history = HistoryOf(*change.action, change.now, before, record);
  };
  PlacedRecord placed;
  if (Status found = FindOrAppend(run.log, line.door, &placed, change_and_note, rank_in_scan, &graph.rest_of_log);
      !found.ok()) {
    return FindFailed(run.paths->log, found);
  }
  if (!WriteBack(run.log, placed).ok()) return Fail(kExitRecordNotUpdated, "Error Writing to Hard Drive.\r\n");
  return std::nullopt;
}

// Compacts the log where the plan says so, or else closes it. The new log's
// records, as they are copied, are the ones ranked.
std::optional<RunOutcome> FinishLog(BoardRun& run, const CommandLine& line, GraphDue& graph) {
  if (!line.plan->compacts) return CloseWrittenLog(run.log);
  const ProgramPaths& paths = *run.paths;
  RecordVisitor* rank_in_copy = graph.ranking ? &*graph.ranking : nullptr;
  if (const std::optional<CompactionFailure> failure =
          CompactLog(run.log, run.board, paths.log_name, paths.temporary_name, rank_in_copy)) {
    return CompactionFailed(*failure, paths.log);
  }
  return std::nullopt;
}

// Adds the change to the usage history where the sysop keeps one (the file
// exists), after the last whole record, once the log holds the change. The
// log's record stands whatever happens here.
std::optional<RunOutcome> AddToHistory(const BoardRun& run, const std::optional<HistoryRecord>& change) {
  if (!change) return std::nullopt;
  const ProgramPaths& paths = *run.paths;
  File history;
  Status added = history.Open(run.board, paths.history_name, File::Mode::kOpenExisting);
  if (added.code() == Status::Code::kNotFound) return std::nullopt;
  if (added.ok()) {
    const std::optional<std::uint64_t> size = history.Size();
    const HistoryBytes bytes = EncodeHistoryRecord(*change);
    added = size ? history.WriteAt(HistoryAppendOffset(*size), bytes.data(), bytes.size())
                 : Status::Error("cannot tell its size");
  }
  if (Status closed = history.Close(); added.ok()) added = std::move(closed);
  if (added.ok()) return std::nullopt;
  return Fail(kExitHistoryNotWritten, "Unable to Add to History " + paths.history + ": " + added.reason() + "\r\n");
}

// The longest the graph's writing may take where a root run has it done by
// a process that acts as the account controlling the graph's directory
// (see InTrustedDirectory): that account can stop the process, and the
// board's lock is held until it is done. A screen is a few kilobytes,
// written and put in place in milliseconds, in a second or two on a loaded
// disk. The other nodes wait kLockWaitSeconds for the lock, so a writer
// that is stalled is given up well within that: they are delayed, never
// turned away as Board Busy.
constexpr int kGraphWriteSeconds = 5;

// The graph's steps in its directory may run in a process of their own,
// which hands back a Status alone, so each failure they tell is one of
// these, with what the console is told as its reason.
constexpr char kGraphNotCreated[] = "the graph's file cannot be created";
constexpr char kGraphNotWritten[] = "the new graph cannot be written or put in place";

Status NotCreated(const std::string& console) { return Status::SystemError(kGraphNotCreated, console); }

// Begins the graph's file in `directory`, where it goes. The name is opened
// up to its first NUL, as any C path is; messages show all of it.
Status BeginGraph(const FileIdentities& board_files, const std::string& graph_path, const Directory& directory,
                  FileReplacement& graph) {
  const PathParts parts = SplitPath(graph_path.c_str());

  // The graph replaces the file at its name, so a graph named like one of
  // the board's own files would put a screen in place of the log, the
  // settings, the lock or the history. (A link at the graph's name is
  // replaced itself, and the file it leads to is left alone.) Where that
  // cannot be told, nothing is replaced.
  bool own_file = false;
  if (Status looked = board_files.Holds(directory, parts.name, &own_file); !looked.ok()) {
    return NotCreated("Can't Create " + graph_path + "\r\n");
  }
  if (own_file) return NotCreated("Can't Create " + graph_path + "\r\n");
  if (Status begun = graph.Begin(directory, parts.name, FileReplacement::Spare::kKeep); !begun.ok()) {
    if (begun.code() == Status::Code::kNotOurs) {
      return NotCreated("Can't Create " + graph_path + ": " + begun.reason() + "\r\n");
    }
    return NotCreated("Can't Create " + graph_path + "\r\n");
  }
  return Status::Ok();
}

// Writes `screen` as the graph, in `directory`, where it goes.
Status WriteGraph(const FileIdentities& board_files, const std::string& graph_path, const std::string& screen,
                  const Directory& directory) {
  FileReplacement replacement;
  if (Status begun = BeginGraph(board_files, graph_path, directory, replacement); !begun.ok()) return begun;
  // A reader of the graph sees the whole old screen until the new one takes
  // its place in one step; a write that fails leaves the old one.
  Status written = replacement.Write(screen);
  if (written.ok()) written = replacement.Commit();
  if (!written.ok()) return Status::Error(kGraphNotWritten);
  return Status::Ok();
}

// What the run tells of the graph's writing.
RunOutcome GraphOutcome(const std::string& graph_path, const Status& written) {
  if (written.ok()) return RunOutcome{};
  if (written.what() == kGraphNotCreated) return Fail(kExitCannotCreateGraph, written.reason());
  if (written.what() == kGraphNotWritten) return Fail(kExitGraphNotWritten, "");
  // The graph's directory was not reached, or the process writing there was
  // ended: the old graph stays.
  if (written.code() == Status::Code::kUnsafe) return Unsafe(written);
  if (written.code() == Status::Code::kStopped) {
    return Fail(kExitGraphNotWritten, "Can't Write " + graph_path + ": " + written.reason() + "\r\n");
  }
  return Fail(kExitCannotCreateGraph, "Can't Create " + graph_path + "\r\n");
}

RunOutcome DrawGraph(const BoardRun& run, GraphDue& graph) {
  if (!graph.due) return RunOutcome{};
  const ProgramPaths& paths = *run.paths;
  if (!graph.settings_read.ok()) return Fail(kExitBoardFileProblem, "Can't Locate " + paths.settings + "\r\n");
  if (!graph.settings) return Fail(kExitBoardFileProblem, "No Graph File Named in " + paths.settings + "\r\n");
  // A screen drawn without every record is not shown, and nothing of the
  // graph is touched for it.
  if (!graph.rest_of_log.ok()) return ReadFailed(paths.log, graph.rest_of_log);

  const std::string& graph_path = graph.settings->graph_file;
  const std::string screen = BuildGraph(*graph.settings, graph.ranking->Finish());
  // The board's files are known before the graph's directory is reached,
  // by the account that can look at them: the graph may be written by one
  // that cannot (a root-only board's graph in a web directory).
  FileIdentities board_files;
  if (!board_files.Add(run.board, {&paths.log_name, &paths.settings_name, &paths.lock_name, &paths.history_name}).ok()) {
    return Fail(kExitCannotCreateGraph, "Can't Create " + graph_path + "\r\n");
  }
  const auto write_there = [&board_files, &graph_path, &screen](const Directory& directory) {
    return WriteGraph(board_files, graph_path, screen, directory);
  };
  // Beside the board, the board's directory serves. Elsewhere the graph's
  // path is judged by the same rule as the board's, on its own: a root run
  // that is still root acts there as the one account that controls it (in a
  // process of its own, which cannot hold up the board), and refuses a
  // directory that others share (/tmp). A run that acts as the board's
  // account writes it as that account.
  const PathParts parts = SplitPath(graph_path.c_str());
  const bool beside_board =
      parts.directory == paths.directory || (parts.directory.empty() && paths.in_current_directory);
  if (beside_board) return GraphOutcome(graph_path, write_there(run.board));
  return GraphOutcome(graph_path, InTrustedDirectory(parts.directory, {{parts.name}}, kGraphWriteSeconds, write_there));
}

}  // namespace

std::string ZebUsage() {
  return "usage: zeb " + CommandLineShape() +
         "\n"
         "       zeb \"doorname\" SET count [minutes]\n"
         "       zeb --help | --version\n"
         "Counts the visits to a board's doors in ZEB.CFL and rewrites the graph named\n"
         "in ZEB.CF after OUT, RESET and SET. ZEB=/dir/ names the directory of ZEB.CF;\n"
         "without it the current directory and then PATH are searched. See zeb(1).\n";
}

RunOutcome RunZeb(const std::vector<std::string>& args) {
  const std::int64_t started = CalendarSeconds();
  BoardRun run;
  if (std::optional<RunOutcome> failed = LocateAndSettle(run)) return *failed;
  if (std::optional<RunOutcome> failed = Lock(run)) return *failed;
  if (std::optional<RunOutcome> failed = OpenLog(run)) return *failed;

  const CommandLine line = ReadCommandLine(args);
  if (line.plan == nullptr) return Fail(kExitSyntax, SyntaxMessage());
  if (line.plan->takes_figures && !line.count_word) return GiveDoorItsRecord(run, line);
  const RecordChange change = ChangeOf(line, started);
  GraphDue graph;
  ReadGraphSettings(run, line, graph);

  std::optional<HistoryRecord> history;
  if (std::optional<RunOutcome> failed = ChangeDoorRecord(run, line, change, graph, &history)) return *failed;
  if (std::optional<RunOutcome> failed = FinishLog(run, line, graph)) return *failed;
  // A history that cannot be added to changes nothing else the run does; it
  // is told, and its exit code stands where the graph's run had none.
  const std::optional<RunOutcome> not_added = AddToHistory(run, history);
  RunOutcome drawn = DrawGraph(run, graph);
  if (!not_added) return drawn;
  drawn.console_message = not_added->console_message + drawn.console_message;
  if (drawn.exit_code == kExitOk) drawn.exit_code = not_added->exit_code;
  return drawn;
}

}  // namespace zeb
