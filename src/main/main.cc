#include <string>
#include <vector>

#include "main/run.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  const zeb::RunOutcome outcome = zeb::RunZeb(args);
  if (!outcome.console_message.empty()) zeb::WriteConsole(outcome.console_message);
  return outcome.exit_code;
}
