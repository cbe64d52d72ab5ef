#include <optional>
#include <vector>

#include "door/door_command.h"
#include "door/reports.h"

namespace zeb {
namespace door {

// As the shell finds a command: a word with a slash is a path; a word
// without one is looked for in each PATH directory in turn, relative and
// empty entries (the current directory) included, as they are for the
// shell.
DoorLookup FindDoor(const Invocation& invocation, std::size_t at, const std::string& name) {
  DoorLookup lookup;
  const std::string& command = invocation.words[at].value;
  std::string path;
  if (door_process::HasDirectory(command)) {
    if (!door_process::IsProgram(command)) {
      lookup.message = AboutDoor(name) + "the door command " + Shown(command) + " is not an executable file";
      lookup.exit_status = door_process::Exists(command) ? kExitNotExecutable : kExitNotFound;
      return lookup;
    }
    path = command;
  } else {
    const std::vector<std::string> directories =
        door_process::PathDirectories().value_or(std::vector<std::string>{"/usr/bin", "/bin"});
    for (const std::string& directory : directories) {
      const std::string candidate = door_process::InDirectory(directory.empty() ? "." : directory, command);
      if (!command.empty() && door_process::IsProgram(candidate)) {
        path = candidate;
        break;
      }
    }
    if (path.empty()) {
      lookup.message = AboutDoor(name) + "no door command " + Shown(command) + " on PATH (a door in the directory " +
                       "it runs in needs ./" + Shown(command) + " or a full path)";
      lookup.exit_status = kExitNotFound;
      return lookup;
    }
  }
  lookup.found = true;
  lookup.door.path = path;
  for (std::size_t i = at; i < invocation.words.size(); ++i) lookup.door.arguments.push_back(invocation.words[i].value);
  return lookup;
}

}  // namespace door
}  // namespace zeb
