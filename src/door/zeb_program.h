// Which zeb the wrapper runs for IN and OUT.
#ifndef ZEB_DOOR_ZEB_PROGRAM_H_
#define ZEB_DOOR_ZEB_PROGRAM_H_

#include <memory>
#include <optional>
#include <string>

#include "platform/directory.h"
#include "platform/door_process.h"

namespace zeb {
namespace door {

// The zeb found, and the directory it runs from when that was checked.
struct ZebProgram {
  door_process::Program program;
  std::unique_ptr<Directory> directory;
};

// zeb is the program ZEB_PROGRAM names where it is set and not empty (a name
// without a directory part is looked for on PATH), else the zeb beside the wrapper's own file, else the
// first zeb in a PATH directory. Only PATH directories given by a whole path
// count, so the directory a board runs the door in cannot supply it. As the
// superuser, a PATH directory counts only where root alone controls it and
// the zeb in it, and a ZEB_PROGRAM path that is not a whole path is refused.
// nullopt, with the report in *message, when there is none.
std::optional<ZebProgram> FindZeb(const std::string& door_name, std::string* message);

}  // namespace door
}  // namespace zeb

#endif  // ZEB_DOOR_ZEB_PROGRAM_H_
