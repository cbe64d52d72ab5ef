// Where the program's files are: all named after the settings file ZEB.CF,
// with one suffix character each, and so all in its directory.
#ifndef ZEB_MAIN_PROGRAM_PATHS_H_
#define ZEB_MAIN_PROGRAM_PATHS_H_

#include <optional>
#include <string>

namespace zeb {

struct ProgramPaths {
  std::string settings;   // ZEB.CF
  std::string log;        // settings + "L"
  std::string temporary;  // settings + "$"
  std::string lock;       // settings + "K"
};

ProgramPaths PathsFor(std::string settings);

// The settings path: ZEB's value followed directly by "ZEB.CF" when ZEB is
// set at all (even empty), else the first ZEB.CF found in the current
// directory or along PATH; nullopt when the search finds none.
std::optional<std::string> LocateSettings();

}  // namespace zeb

#endif  // ZEB_MAIN_PROGRAM_PATHS_H_
