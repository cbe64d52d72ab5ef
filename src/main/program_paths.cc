#include "main/program_paths.h"

#include <string_view>
#include <utility>

#include "platform/directory.h"
#include "platform/environment.h"
#include "platform/file_search.h"

namespace zeb {

ProgramPaths PathsFor(std::string settings, bool in_current_directory) {
  ProgramPaths paths;
  paths.in_current_directory = in_current_directory;
  PathParts parts = SplitPath(settings);
  paths.directory = std::move(parts.directory);
  paths.settings_name = std::move(parts.name);
  paths.log_name = paths.settings_name + "L";
  paths.temporary_name = paths.settings_name + "$";
  paths.lock_name = paths.settings_name + "K";
  paths.history_name = paths.settings_name + "H";
  paths.log = settings + "L";
  paths.temporary = settings + "$";
  paths.lock = settings + "K";
  paths.history = settings + "H";
  paths.settings = std::move(settings);
  return paths;
}

std::optional<ProgramPaths> BoardOfHistory(const std::string& history) {
  const std::string name = SplitPath(history).name;
  if (name.size() < 2 || (name.back() != 'H' && name.back() != 'h')) return std::nullopt;
  return PathsFor(history.substr(0, history.size() - 1));
}

std::optional<ProgramPaths> LocateSettings() {
  constexpr std::string_view kSettingsName = "ZEB.CF";
  if (const std::optional<std::string> directory = GetEnvironment("ZEB")) {
    return PathsFor(*directory + std::string(kSettingsName));
  }
  std::optional<FoundFile> found = FindInCurrentDirectoryOrPath(kSettingsName, GetEnvironment("PATH"));
  if (!found) return std::nullopt;
  return PathsFor(std::move(found->path), found->in_current_directory);
}

}  // namespace zeb
