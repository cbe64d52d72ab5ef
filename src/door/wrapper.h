// zeb-door NAME [--] DOOR-COMMAND [ARGS...]: runs "zeb NAME IN", the door,
// then "zeb NAME OUT", and ends as the door did. Every visit its IN opened
// gets its OUT, once, however the door or the wrapper ends; every process of
// the visit is ended with it.
#ifndef ZEB_DOOR_WRAPPER_H_
#define ZEB_DOOR_WRAPPER_H_

#include <optional>
#include <string>
#include <vector>

#include "base/command_line.h"

namespace zeb {
namespace door {

// The wrapper's command line. `words[0]` is the program's own word. On
// Windows `line` is the whole line as the board wrote it and each word
// knows where it lies in it (the door gets the rest of the line untouched);
// on POSIX systems `line` is empty.
struct Invocation {
  std::vector<CommandWord> words;
  std::string line;
};

constexpr int kExitUsage = 2;
constexpr int kExitNotExecutable = 126;
constexpr int kExitNotFound = 127;

constexpr const char* kUsage = "usage: zeb-door NAME -- DOOR-COMMAND [ARGS...]";

// The whole run of the wrapper; its exit status (or it ends by a signal).
// A run that is a visit's watcher (RunWatcher) is that instead.
int RunWrapper(const Invocation& invocation);

// The run of a visit's watcher where the system starts it as this program
// again (Windows: `zeb-door --watcher ...`): the steps of IN and OUT rebuilt
// from its words, the rest of its work the platform's. Its exit status;
// nullopt where `invocation` is no watcher's.
std::optional<int> RunWatcher(const Invocation& invocation);

}  // namespace door
}  // namespace zeb

#endif  // ZEB_DOOR_WRAPPER_H_
