// The whole run of one `zeb` command line: locate the files, update one
// door's record, and redraw the graph when one is due.
#ifndef ZEB_MAIN_RUN_H_
#define ZEB_MAIN_RUN_H_

#include <string>
#include <vector>

namespace zeb {

// Exit codes of a run.
inline constexpr int kExitOk = 0;
inline constexpr int kExitNotFound = 1;
inline constexpr int kExitSyntax = 2;
inline constexpr int kExitWriteFailed = 4;
inline constexpr int kExitCannotCreateGraph = 9;
inline constexpr int kExitGraphCloseFailed = 255;

struct RunOutcome {
  int exit_code = kExitOk;
  std::string console_message;  // written to the console as is; may be empty
};

// Runs the command line `args` (args[0] is the program name). Prints nothing:
// the caller writes the message and exits with the code.
RunOutcome RunZeb(const std::vector<std::string>& args);

}  // namespace zeb

#endif  // ZEB_MAIN_RUN_H_
