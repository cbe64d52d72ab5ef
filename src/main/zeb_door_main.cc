// zeb-door NAME [--] DOOR-COMMAND [ARGS...]: the door wrapper (src/door).
#include "door/wrapper.h"
#include "platform/door_process.h"

int main(int argc, char** argv) {
  // Before anything else: a hang-up from here on is the wrapper's to handle.
  zeb::door_process::HoldHangUps();
  zeb::door::Invocation invocation;
  invocation.words = zeb::door_process::OwnWords(argc, argv, &invocation.line);
  return zeb::door::RunWrapper(invocation);
}
