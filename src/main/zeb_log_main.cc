// zeb-log: prints the door log for people and programs, and checks it for
// damage. It only ever reads the log.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doorlog/log_report.h"
#include "main/program_paths.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/privilege.h"

#ifndef ZEB_VERSION
#error "ZEB_VERSION is set by the build from the project version"
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitDamaged = 1;
constexpr int kExitUsage = 2;
constexpr int kExitUnreadable = 3;

constexpr const char* kUsage =
    "usage: zeb-log [--table | --csv | --json | --check] [LOG-FILE]\n"
    "       zeb-log --help | --version\n"
    "Prints the door log (by default the ZEB.CFL beside the ZEB.CF that zeb\n"
    "would use). --check reports damaged records and exits with status 1 if any.\n"
    "In the table and CSV a control character of a name shows as \\xHH and a\n"
    "backslash as \\\\. See zeb(1).\n";

constexpr const char* kVersion = "zeb-log " ZEB_VERSION "\n";

enum class Output { kTable, kCsv, kJson, kCheck };

int Fail(int code, const std::string& message) {
  zeb::WriteConsole(message);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  Output output = Output::kTable;
  std::optional<std::string> log_path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--table") {
      output = Output::kTable;
    } else if (arg == "--csv") {
      output = Output::kCsv;
    } else if (arg == "--json") {
      output = Output::kJson;
    } else if (arg == "--check") {
      output = Output::kCheck;
    } else if (arg == "--help" || arg == "-h" || arg == "--version") {
      if (!zeb::WriteStandardOutput(arg == "--version" ? kVersion : kUsage)) {
        return Fail(kExitUnreadable, "zeb-log: cannot write the output\n");
      }
      return kExitOk;
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      return Fail(kExitUsage, "zeb-log: unknown option " + std::string(arg) + "\n" + kUsage);
    } else if (log_path) {
      return Fail(kExitUsage, std::string("zeb-log: one log file at most\n") + kUsage);
    } else {
      log_path = std::string(arg);
    }
  }

  if (!log_path) {
    const std::optional<std::string> settings = zeb::LocateSettings();
    if (!settings) return Fail(kExitUnreadable, "zeb-log: Unable to Locate: ZEB.CF\n");
    log_path = zeb::PathsFor(*settings).log;
  }
  // Run as root, the reader shows only what the log directory's owner could
  // read: a link planted there must not put another file on the screen.
  if (zeb::Status who = zeb::WorkAsOwnerOf(zeb::DirectoryOf(*log_path)); !who.ok()) {
    return Fail(kExitUnreadable, "zeb-log: " + who.message() + "\n");
  }
  std::string bytes;
  if (zeb::Status read = zeb::ReadWholeFile(*log_path, &bytes); !read.ok()) {
    return Fail(kExitUnreadable, "zeb-log: cannot read " + *log_path + " (" + read.message() + ")\n");
  }

  const std::vector<zeb::LogEntry> entries = zeb::SplitLog(bytes);
  std::string text;
  int status = kExitOk;
  switch (output) {
    case Output::kTable:
      text = zeb::FormatTable(entries);
      break;
    case Output::kCsv:
      text = zeb::FormatCsv(entries);
      break;
    case Output::kJson:
      text = zeb::FormatJson(entries);
      break;
    case Output::kCheck: {
      const std::vector<std::string> problems = zeb::CheckLog(entries, zeb::CalendarSeconds());
      for (const std::string& problem : problems) text += problem + "\n";
      text += std::to_string(entries.size()) + " records, " + std::to_string(problems.size()) + " problems\n";
      if (!problems.empty()) status = kExitDamaged;
      break;
    }
  }
  if (!zeb::WriteStandardOutput(text)) return Fail(kExitUnreadable, "zeb-log: cannot write the output\n");
  return status;
}
