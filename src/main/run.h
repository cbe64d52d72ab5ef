// The whole run of one `zeb` command line: locate the files, update one
// door's record, and redraw the graph when one is due.
#ifndef ZEB_MAIN_RUN_H_
#define ZEB_MAIN_RUN_H_

#include <string>
#include <vector>

namespace zeb {

// Exit codes of a run. Their values are fixed: boards' scripts test them,
// and the README's table of exit codes lists every case each one covers.
inline constexpr int kExitOk = 0;
// A file of the board cannot be used: no settings file found, the log or
// the lock cannot be opened (or is held by a hung run), a read of the log
// failed, an unsafe directory, the settings unreadable or naming no graph.
inline constexpr int kExitBoardFileProblem = 1;
// No recognised action word.
inline constexpr int kExitSyntax = 2;
inline constexpr int kExitHistoryNotWritten = 3;
// The door's record was not changed as asked: an append or write-back that
// failed, a RESET whose compaction failed, a SET without a count.
inline constexpr int kExitRecordNotUpdated = 4;
// `--help` or `--version` could not write its text to standard output.
inline constexpr int kExitOutputNotWritten = 4;
// The graph's file cannot be created.
inline constexpr int kExitCannotCreateGraph = 9;
// The new graph cannot be written or put in place, or the process writing
// it as another account for a root run was stopped or overran its time;
// the old one stays.
inline constexpr int kExitGraphNotWritten = 255;

struct RunOutcome {
  int exit_code = kExitOk;
  std::string console_message;  // written to the console as is; may be empty
};

// What `zeb --help` prints: the command lines zeb takes, and what it does.
std::string ZebUsage();

// Runs the command line `args` (args[0] is the program name). Prints nothing:
// the caller writes the message and exits with the code.
RunOutcome RunZeb(const std::vector<std::string>& args);

}  // namespace zeb

#endif  // ZEB_MAIN_RUN_H_
