#include "platform/directory.h"

namespace zeb {

PathParts SplitPath(const std::string& path) {
  // "C:\BBS\ZEB.CF", "C:/BBS/ZEB.CF" and the drive-relative "C:ZEB.CF".
  const std::size_t separator = path.find_last_of("\\/:");
  if (separator == std::string::npos) return PathParts{std::string(), path};
  return PathParts{path.substr(0, separator + 1), path.substr(separator + 1)};
}

// Windows reaches files by their paths: the directory is its prefix, and a
// link needs the administrator to make, so there is nothing to pin.
void Directory::Release() {
  handle_ = -1;
  open_ = false;
}

Status Directory::Open(const std::string& prefix) {
  Adopt(-1, prefix);
  return Status::Ok();
}

Status SyncDirectory(const Directory&) {
  // The file system journals a rename itself, and MOVEFILE_WRITE_THROUGH
  // has already waited for it; a directory cannot be flushed on its own.
  return Status::Ok();
}

}  // namespace zeb
