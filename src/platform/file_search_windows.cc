#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <vector>

#include "base/c_text.h"
#include "platform/file_search.h"

namespace zeb {
namespace {

// The absolute form of `path` as the system resolves it: "." and ".." and
// '/' handled, a relative path taken from the current directory of its drive
// (or of the current drive), a path starting at a separator from the
// current drive's root. Empty when the system rejects the path.
std::string FullPath(const std::string& path) {
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return std::string();
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(length);  // the size needed, terminating NUL included
  }
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The directory a PATH entry names. An empty entry names the root of the
// current drive and a drive letter with its colon alone the root of that
// drive, as under DOS; the system alone would take either for a current
// directory.
std::string DirectoryOfEntry(std::string_view entry) {
  if (entry.empty()) return FullPath("\\");
  if (entry.size() == 2 && IsDriveLetter(entry[0]) && entry[1] == ':') return std::string(entry) + "\\";
  return FullPath(std::string(entry));
}

std::string InDirectory(std::string directory, std::string_view file_name) {
  if (directory.back() != '\\' && directory.back() != '/') directory += '\\';
  directory += file_name;
  return directory;
}

bool EntryExists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

std::optional<FoundFile> FindInCurrentDirectoryOrPath(std::string_view file_name,
                                                      const std::optional<std::string>& path_list) {
  std::vector<std::string> directories{FullPath(".")};
  if (path_list) {
    std::string_view rest = *path_list;
    for (;;) {
      const std::size_t semicolon = rest.find(';');
      directories.push_back(DirectoryOfEntry(rest.substr(0, semicolon)));
      if (semicolon == std::string_view::npos) break;
      rest = rest.substr(semicolon + 1);
    }
  }
  for (std::size_t i = 0; i < directories.size(); ++i) {
    if (directories[i].empty()) continue;
    std::string candidate = InDirectory(directories[i], file_name);
    if (!EntryExists(candidate)) continue;
    UpperCaseAscii(candidate);
    return FoundFile{std::move(candidate), i == 0};
  }
  return std::nullopt;
}

}  // namespace zeb
