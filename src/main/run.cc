#include "main/run.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "doorlog/compaction.h"
#include "doorlog/door_log.h"
#include "doorlog/door_record.h"
#include "graph/display_settings.h"
#include "graph/graph_writer.h"
#include "graph/ranking.h"
#include "main/program_paths.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/file_lock.h"

namespace zeb {
namespace {

constexpr const char* kSyntaxMessage = "Syntax: ZEB \"doorname\" IN|OUT|RESET|SET [NOGRAPH]\r\n";

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

std::optional<Action> ParseAction(std::string_view word) {
  if (EqualsIgnoringAsciiCase(word, "IN")) return Action::kIn;
  if (EqualsIgnoringAsciiCase(word, "OUT")) return Action::kOut;
  if (EqualsIgnoringAsciiCase(word, "RESET")) return Action::kReset;
  if (EqualsIgnoringAsciiCase(word, "SET")) return Action::kSet;
  return std::nullopt;
}

RunOutcome Fail(int exit_code, std::string message) { return RunOutcome{exit_code, std::move(message)}; }

// One scan of the whole log ranks every door.
Ranking RankLog(File& log, const DisplaySettings& settings) {
  RankingBuilder builder(settings.RanksByTime(), settings.max_rows);
  ScanLog(log, [&builder](const DoorRecord& record, std::uint64_t) {
    builder.Add(record);
    return true;
  });
  return builder.Finish();
}

std::string CompactionMessage(const CompactionFailure& failure) {
  if (failure.stage == CompactionFailure::Stage::kWrite) return "Hard Drive Full.\r\n";
  return "Unable to Compact the Log: " + failure.detail + "\r\n";
}

}  // namespace

RunOutcome RunZeb(const std::vector<std::string>& args) {
  const auto argument = [&args](std::size_t index) -> std::optional<std::string_view> {
    if (index < args.size()) return std::string_view(args[index]);
    return std::nullopt;
  };

  const std::optional<std::string> settings_path = LocateSettings();
  if (!settings_path) return Fail(kExitNotFound, "Unable to Locate: ZEB.CF\r\n");
  const ProgramPaths paths = PathsFor(*settings_path);

  // Runs on one board serialize on this lock, held until the run ends: from
  // the search for the door's record to the last byte of the graph, no other
  // run sees or writes the log or the graph half-way. It is taken on a
  // companion file rather than on the log because compaction replaces the
  // log's file: a lock on the old file would not keep out a run that opens
  // the new one, and on some systems a waiting run that held the log open
  // would stop the replacement. The file stays; only the lock comes and goes.
  FileLock board_lock;
  if (!board_lock.Acquire(paths.lock).ok()) {
    return Fail(kExitNotFound, "Unable to Assess: " + paths.log + "\r\n");
  }

  // The log is opened (and created) before the arguments are looked at.
  File log;
  if (!log.Open(paths.log, File::Mode::kOpenOrCreate).ok()) {
    return Fail(kExitNotFound, "Unable to Assess: " + paths.log + "\r\n");
  }

  const std::optional<Action> parsed = argument(2) ? ParseAction(*argument(2)) : std::nullopt;
  // The third word is tested for NOGRAPH whatever the action, even where SET
  // takes it as its count.
  const bool no_graph = argument(3) && EqualsIgnoringAsciiCase(*argument(3), "NOGRAPH");
  if (!parsed) return Fail(kExitSyntax, kSyntaxMessage);
  Action action = *parsed;
  const std::string_view door_name = DoorNameOf(*argument(1));

  PlacedRecord placed;
  if (!FindOrAppend(log, door_name, &placed).ok()) return Fail(kExitWriteFailed, "Hard Drive Full.\r\n");

  SetFigures set;
  if (action == Action::kSet) {
    if (!argument(3)) return Fail(kExitWriteFailed, "");
    set = ParseSetFigures(*argument(3), argument(4));
  }
  const std::int64_t now = CalendarSeconds();
  // Only IN and SET store the date; finding it costs a read of the time zone.
  std::string date_text;
  if (action == Action::kIn || action == Action::kSet) {
    const LocalDate today = LocalDateAt(now);
    date_text = DateText(today.year, today.month, today.day);
  }
  ApplyAction(action, ActionTime{now, date_text}, set, placed.record);
  if (action == Action::kSet) action = Action::kOut;

  if (!WriteBack(log, placed).ok()) return Fail(kExitWriteFailed, "Error Writing to Hard Drive.\r\n");

  if (action == Action::kReset) {
    if (const std::optional<CompactionFailure> failure = CompactLog(log, paths.log, paths.temporary)) {
      return Fail(kExitWriteFailed, CompactionMessage(*failure));
    }
  }

  if (action == Action::kIn || no_graph) return RunOutcome{};

  const std::optional<std::string> settings_bytes = ReadWholeFile(paths.settings);
  if (!settings_bytes) return Fail(kExitNotFound, "Can't Locate " + paths.settings + "\r\n");
  const std::optional<DisplaySettings> settings = ParseSettings(*settings_bytes);
  if (!settings) return Fail(kExitNotFound, "No Graph File Named in " + paths.settings + "\r\n");

  // A graph file that is the log itself would overwrite every record.
  File graph;
  if (log.IsSameFile(settings->graph_file) ||
      !graph.Open(settings->graph_file, File::Mode::kCreateOrTruncate).ok()) {
    return Fail(kExitCannotCreateGraph, "Can't Create " + settings->graph_file + "\r\n");
  }

  const Ranking ranking = RankLog(log, *settings);
  const std::string screen = BuildGraph(*settings, ranking, [&log](std::uint32_t record_number) {
    RecordBytes bytes{};
    const std::optional<std::size_t> got =
        log.ReadAt(static_cast<std::uint64_t>(record_number) * kRecordSize, bytes.data(), bytes.size());
    return DecodeRecord(bytes.data(), got.value_or(0));
  });

  // The screen is written in one piece; its write is the last buffered output
  // of the graph file, whose failure is the one graph error reported.
  (void)log.Close();
  Status written = graph.WriteAt(0, screen.data(), screen.size());
  if (Status closed = graph.Close(); written.ok()) written = closed;
  if (!written.ok()) return Fail(kExitGraphCloseFailed, "");
  return RunOutcome{};
}

}  // namespace zeb
