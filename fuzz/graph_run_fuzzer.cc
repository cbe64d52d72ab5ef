// A whole run of zeb on an arbitrary settings file and log, with an
// arbitrary door name: by default OUT, so that the log is scanned, the doors
// ranked and the graph drawn.
//
// Input layout:
//   byte 0      selector: bits 0-1 pick OUT, RESET, SET or IN
//   ...\0       the door name (a command-line word holds no NUL)
//   ...\0       the third word (SET's count, or NOGRAPH), left out when empty
//   ...\0       the fourth word (SET's minutes), left out when empty
//   ...         the settings file ZEB.CF, up to the separator line below
//   \n==LOG==\n the separator; without it there is no log file at all
//   ...         the log ZEB.CFL, to the end of the input
//
// Every run works in one private directory that is emptied after each input.
// The run is made the current directory and inputs whose graph file is not
// a plain name inside it are rejected, so the graph never lands elsewhere.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <stdlib.h>

#include "fuzz_input.h"
#include "base/c_text.h"
#include "graph/display_settings.h"
#include "main/run.h"

namespace {

using zeb::fuzz::Check;
using zeb::fuzz::TakeUpToNul;

namespace fs = std::filesystem;

constexpr std::string_view kLogSeparator = "\n==LOG==\n";

fs::path g_directory;



void WriteFile(const char* name, std::string_view bytes) {
  std::ofstream out(g_directory / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Check(out.good());
}

void EmptyDirectory() {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(g_directory, error)) {
    fs::remove_all(entry.path(), error);
  }
}

void RemoveDirectory() {
  std::error_code error;
  fs::current_path(fs::temp_directory_path(error), error);
  fs::remove_all(g_directory, error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "zeb-fuzz-XXXXXX").string();
  Check(::mkdtemp(pattern.data()) != nullptr);
  g_directory = pattern;
  fs::current_path(g_directory);
  Check(::setenv("ZEB", (g_directory.string() + "/").c_str(), 1) == 0);
  std::atexit(RemoveDirectory);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr const char* kActions[] = {"OUT", "RESET", "SET", "IN"};
  const char* action = kActions[data[0] & 3];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view door = TakeUpToNul(rest);
  const std::string_view third = TakeUpToNul(rest);
  const std::string_view fourth = TakeUpToNul(rest);
  const std::size_t separator = rest.find(kLogSeparator);
  const std::string_view settings_bytes = rest.substr(0, separator);

  // The graph file opens by its name up to any NUL, as any C path does.
  const std::optional<zeb::DisplaySettings> settings = zeb::ParseSettings(settings_bytes);
  const std::string graph_name = settings ? settings->graph_file.c_str() : "";
  if (graph_name.find('/') != std::string::npos) return -1;

  WriteFile("ZEB.CF", settings_bytes);
  if (separator != std::string_view::npos) {
    WriteFile("ZEB.CFL", rest.substr(separator + kLogSeparator.size()));
  }

  std::vector<std::string> args = {"zeb", std::string(door), action};
  if (!third.empty()) args.emplace_back(third);
  if (!fourth.empty()) args.emplace_back(fourth);
  const zeb::RunOutcome outcome = zeb::RunZeb(args);

  const int code = outcome.exit_code;
  Check(code == 0 || code == 1 || code == 4 || code == 9 || code == 255);
  Check(code == 0 || !outcome.console_message.empty() || code == 4 || code == 255);
  // The third argument given, whichever word it came from, may be NOGRAPH.
  const bool graph_due =
      action != std::string_view("IN") && !(args.size() > 3 && zeb::EqualsIgnoringAsciiCase(args[3], "NOGRAPH"));
  // A graph drawn under a name of its own is complete, to its closing line.
  if (code == 0 && graph_due && graph_name.rfind("ZEB.CF", 0) != 0) {
    std::ifstream in(g_directory / graph_name, std::ios::binary);
    const std::string graph((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Check(graph.size() >= 3 && graph.compare(graph.size() - 3, 3, " \r\n") == 0);
  }
  EmptyDirectory();
  return 0;
}
