#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/directory.h"

namespace zeb {

PathParts SplitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return PathParts{std::string(), path};
  return PathParts{path.substr(0, slash + 1), path.substr(slash + 1)};
}

void Directory::Release() {
  if (open_ && handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  open_ = false;
}

Status Directory::Open(const std::string& prefix) {
  Release();
  const char* path = prefix.empty() ? "." : prefix.c_str();
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  // A directory that may be searched but not listed still leads to its files.
  if (fd < 0 && errno == EACCES) fd = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    prefix_ = prefix;
    return Status::SystemError("cannot open directory " + Shown(), std::strerror(error),
                               error == ENOENT || error == ENOTDIR ? Status::Code::kNotFound : Status::Code::kFailed);
  }
  Adopt(fd, prefix);
  return Status::Ok();
}

Status SyncDirectory(const Directory& directory) {
  const int fd = static_cast<int>(directory.native_handle());
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  // A directory opened only to be searched (no read access) cannot be
  // synced by this account at all; there is nothing it could do about it.
  if (result != 0 && errno == EBADF) return Status::Ok();
  if (result != 0) {
    const int error = errno;
    return Status::SystemError("cannot sync directory " + directory.Shown(), std::strerror(error),
                               error == ENOSPC || error == EDQUOT ? Status::Code::kNoSpace : Status::Code::kFailed);
  }
  return Status::Ok();
}

}  // namespace zeb
