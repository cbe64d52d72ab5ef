#ifndef ZEB_PLATFORM_FILE_SEARCH_H_
#define ZEB_PLATFORM_FILE_SEARCH_H_

#include <optional>
#include <string>
#include <string_view>

namespace zeb {

struct FoundFile {
  std::string path;                   // the full path, in the platform's canonical spelling
  bool in_current_directory = false;  // found in the current directory itself
};

// Looks for a directory entry named `file_name` first in the current
// directory, then in each directory of `path_list` (the value of PATH, or
// nullopt when PATH is unset) in order. Any kind of entry counts. Returns the
// first hit, or nullopt.
std::optional<FoundFile> FindInCurrentDirectoryOrPath(std::string_view file_name,
                                                      const std::optional<std::string>& path_list);

}  // namespace zeb

#endif  // ZEB_PLATFORM_FILE_SEARCH_H_
