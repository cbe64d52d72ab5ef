#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_lock.h"

namespace zeb {

FileLock::~FileLock() {
  if (handle_ != kInvalidHandle) ::close(static_cast<int>(handle_));  // releases the lock
}

Status FileLock::Acquire(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Status::Error("cannot open lock file " + path + ": " + std::strerror(errno));
  // flock locks belong to the open file, not the process: they are released
  // when the process ends however it ends, and the file never has to go.
  int result;
  do {
    result = ::flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int error = errno;
    ::close(fd);
    return Status::Error("cannot lock " + path + ": " + std::strerror(error));
  }
  handle_ = fd;
  return Status::Ok();
}

}  // namespace zeb
