// The door's program, from the words the board wrote, looked for as this
// system's shell would look for it.
#ifndef ZEB_DOOR_DOOR_COMMAND_H_
#define ZEB_DOOR_DOOR_COMMAND_H_

#include <cstddef>
#include <string>

#include "door/wrapper.h"
#include "platform/door_process.h"

namespace zeb {
namespace door {

// A door found, or why there is none: the exit status (126: not a program,
// 127: not there) and the report.
struct DoorLookup {
  bool found = false;
  door_process::Door door;
  int exit_status = 0;
  std::string message;
};

// The door whose command is `invocation.words[at]`, its arguments the words
// after it.
DoorLookup FindDoor(const Invocation& invocation, std::size_t at, const std::string& name);

}  // namespace door
}  // namespace zeb

#endif  // ZEB_DOOR_DOOR_COMMAND_H_
