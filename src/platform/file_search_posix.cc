#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/file_search.h"

namespace zeb {
namespace {

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE) return ".";
    buffer.resize(buffer.size() * 2);
  }
}

// Makes `path` absolute against `cwd` and resolves "." and ".." and repeated
// slashes by text alone: following symbolic links would name a different
// directory from the one the PATH entry names.
std::string NormalizeLexically(const std::string& cwd, std::string_view path) {
  std::string joined = (!path.empty() && path.front() == '/') ? std::string(path)
                                                              : cwd + "/" + std::string(path);
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string normal;
  for (const std::string_view part : parts) {
    normal += '/';
    normal += part;
  }
  return normal.empty() ? "/" : normal;
}

bool EntryExists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

std::string InDirectory(const std::string& directory, std::string_view file_name) {
  std::string path = directory;
  if (path.back() != '/') path += '/';
  path += file_name;
  return path;
}

}  // namespace

std::optional<FoundFile> FindInCurrentDirectoryOrPath(std::string_view file_name,
                                                      const std::optional<std::string>& path_list) {
  const std::string cwd = CurrentDirectory();
  std::vector<std::string> directories{cwd};
  if (path_list) {
    std::string_view rest = *path_list;
    for (;;) {
      const std::size_t colon = rest.find(':');
      directories.push_back(NormalizeLexically(cwd, rest.substr(0, colon)));
      if (colon == std::string_view::npos) break;
      rest = rest.substr(colon + 1);
    }
  }
  for (std::size_t i = 0; i < directories.size(); ++i) {
    std::string candidate = InDirectory(NormalizeLexically(cwd, directories[i]), file_name);
    if (EntryExists(candidate)) return FoundFile{std::move(candidate), i == 0};
  }
  return std::nullopt;
}

}  // namespace zeb
