#ifndef ZEB_PLATFORM_FILE_SEARCH_H_
#define ZEB_PLATFORM_FILE_SEARCH_H_

#include <optional>
#include <string>
#include <string_view>

namespace zeb {

// Looks for a directory entry named `file_name` first in the current
// directory, then in each directory of `path_list` (the value of PATH, or
// nullopt when PATH is unset) in order. Any kind of entry counts. Returns the
// full path of the first hit in the platform's canonical spelling, or nullopt.
std::optional<std::string> FindInCurrentDirectoryOrPath(std::string_view file_name,
                                                        const std::optional<std::string>& path_list);

}  // namespace zeb

#endif  // ZEB_PLATFORM_FILE_SEARCH_H_
