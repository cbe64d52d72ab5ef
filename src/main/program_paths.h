// Where the program's files are: all named after the settings file ZEB.CF,
// with one suffix character each, and so all in its directory.
#ifndef ZEB_MAIN_PROGRAM_PATHS_H_
#define ZEB_MAIN_PROGRAM_PATHS_H_

#include <optional>
#include <string>

namespace zeb {

// Each file by its whole path, as messages show it, and by its name in the
// directory (the directory part of the settings path) that the run opens
// once and reaches them from.
struct ProgramPaths {
  std::string settings;   // ZEB.CF
  std::string log;        // settings + "L"
  std::string temporary;  // settings + "$"
  std::string lock;       // settings + "K"
  std::string history;    // settings + "H": kept only where it exists

  std::string directory;  // the settings path up to its name ("" for the current directory)
  // The search found the settings in the current directory: the board is
  // that directory, which is already fixed, whatever path names it.
  bool in_current_directory = false;
  std::string settings_name;
  std::string log_name;
  std::string temporary_name;
  std::string lock_name;
  std::string history_name;
};

ProgramPaths PathsFor(std::string settings, bool in_current_directory = false);

// The board whose history `history` is by its name, the settings' name and
// an "H" (an "h" too, as a path on Windows may spell it); nullopt for a name
// that does not end so, or is the letter alone.
std::optional<ProgramPaths> BoardOfHistory(const std::string& history);

// The paths of the settings file and its companions: ZEB's value followed
// directly by "ZEB.CF" when ZEB is set at all (even empty), else the first
// ZEB.CF found in the current directory or along PATH; nullopt when the
// search finds none.
std::optional<ProgramPaths> LocateSettings();

}  // namespace zeb

#endif  // ZEB_MAIN_PROGRAM_PATHS_H_
