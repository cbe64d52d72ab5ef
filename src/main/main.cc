#include <string>
#include <vector>

#include "main/run.h"
#include "platform/console.h"

#ifndef ZEB_VERSION
#error "ZEB_VERSION is set by the build from the project version"
#endif

namespace {

constexpr const char* kVersion = "zeb " ZEB_VERSION "\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  // Only as the sole argument: "zeb --help IN" is a door named --help.
  if (args.size() == 2 && (args[1] == "--help" || args[1] == "--version")) {
    const bool written = zeb::WriteStandardOutput(args[1] == "--help" ? zeb::ZebUsage() : std::string(kVersion));
    return written ? zeb::kExitOk : zeb::kExitOutputNotWritten;
  }
  const zeb::RunOutcome outcome = zeb::RunZeb(args);
  if (!outcome.console_message.empty()) zeb::WriteConsole(outcome.console_message);
  return outcome.exit_code;
}
