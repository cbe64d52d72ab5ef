#include "main/program_paths.h"

#include <string_view>
#include <utility>

#include "platform/environment.h"
#include "platform/file_search.h"

namespace zeb {

ProgramPaths PathsFor(std::string settings) {
  ProgramPaths paths;
  paths.log = settings + "L";
  paths.temporary = settings + "$";
  paths.lock = settings + "K";
  paths.settings = std::move(settings);
  return paths;
}

std::optional<std::string> LocateSettings() {
  constexpr std::string_view kSettingsName = "ZEB.CF";
  if (const std::optional<std::string> directory = GetEnvironment("ZEB")) {
    return *directory + std::string(kSettingsName);
  }
  return FindInCurrentDirectoryOrPath(kSettingsName, GetEnvironment("PATH"));
}

}  // namespace zeb
