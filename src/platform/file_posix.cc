#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "platform/system_error.h"

namespace zeb {
namespace {

Status NotRegular(const std::string& path, const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return OsError("cannot open", path, EISDIR);
  if (S_ISLNK(info.st_mode)) return Status::SystemError("cannot open " + path, "a link, not a regular file");
  return Status::SystemError("cannot open " + path, "not a regular file");
}

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

int OpenRetrying(int directory, const char* name, int flags, mode_t permissions) {
  int fd;
  do {
    fd = ::openat(directory, name, flags, permissions);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int DirectoryFd(const Directory& directory) { return static_cast<int>(directory.native_handle()); }

}  // namespace

Status File::Open(const Directory& directory, const std::string& name, Mode mode) {
  (void)Close();
  const std::string path = directory.PathOf(name);
  const int at = DirectoryFd(directory);
  // O_NONBLOCK keeps an open from waiting on a pipe that slipped in after
  // the check below; it changes nothing for a regular file.
  int flags = O_CLOEXEC | O_NOCTTY;
  switch (mode) {
    case Mode::kOpenOrCreate:
      flags |= O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK;
      break;
    case Mode::kCreateExclusive:
      flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
    case Mode::kReadOnly:
      flags |= O_RDONLY | O_NONBLOCK;
      break;
    case Mode::kOpenExisting:
      flags |= O_RDWR | O_NOFOLLOW | O_NONBLOCK;
      break;
  }
  // Opening a device can act on it (a tape rewinds, a terminal becomes the
  // controlling one), so anything but a regular file is refused before it
  // is opened; the check after the open catches what was swapped in between.
  struct stat info;
  if (mode != Mode::kCreateExclusive) {
    const int found = ::fstatat(at, name.c_str(), &info, mode == Mode::kReadOnly ? 0 : AT_SYMLINK_NOFOLLOW);
    if (found == 0 && !S_ISREG(info.st_mode)) return NotRegular(path, info);
  }
  const int fd = OpenRetrying(at, name.c_str(), flags, 0600);
  if (fd < 0) {
    if (errno == ELOOP && mode != Mode::kReadOnly) {
      return Status::SystemError("cannot open " + path, "a link, not a regular file");
    }
    return OsError("cannot open", path, errno);
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Status::SystemError("cannot open " + path, "not a regular file");
  }
  handle_ = fd;
  return Status::Ok();
}

Status File::ReadAt(std::uint64_t offset, void* buffer, std::size_t size, std::size_t* got) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  *got = 0;
  while (done < size) {
    const ssize_t part = ::pread(Fd(handle_), out + done, size - done, static_cast<off_t>(offset + done));
    if (part < 0 && errno == EINTR) continue;
    if (part < 0) return Status::SystemError("cannot read", std::strerror(errno), Status::Code::kReadFailed);
    if (part == 0) break;
    done += static_cast<std::size_t>(part);
  }
  *got = done;
  return Status::Ok();
}

Status File::WriteAt(std::uint64_t offset, const void* buffer, std::size_t size) {
  const auto* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::pwrite(Fd(handle_), in + done, size - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return OsError("cannot write", errno);
    if (put == 0) return Status::Error("cannot write: no room", Status::Code::kNoSpace);
    done += static_cast<std::size_t>(put);
  }
  return Status::Ok();
}

std::optional<std::uint64_t> File::Size() {
  struct stat info;
  if (::fstat(Fd(handle_), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

Status File::Identity(FileIdentity* identity) const {
  struct stat info;
  if (::fstat(Fd(handle_), &info) != 0) return OsError("cannot look at an open file", errno);
  identity->device = static_cast<std::uint64_t>(info.st_dev);
  identity->file = static_cast<std::uint64_t>(info.st_ino);
  return Status::Ok();
}

Status File::Sync() {
  int result;
  do {
    result = ::fsync(Fd(handle_));
  } while (result != 0 && errno == EINTR);
  if (result != 0) return OsError("cannot sync", errno);
  return Status::Ok();
}

void File::StartWriteback() {
#ifdef SYNC_FILE_RANGE_WRITE
  (void)::sync_file_range(Fd(handle_), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

Status File::Close() {
  if (handle_ == kInvalidHandle) return Status::Ok();
  const int fd = Fd(handle_);
  handle_ = kInvalidHandle;
  // After EINTR the descriptor is already gone on Linux; closing it again
  // could close another thread's file.
  if (::close(fd) != 0 && errno != EINTR) return OsError("cannot close", errno);
  return Status::Ok();
}

Status RemoveFile(const Directory& directory, const std::string& name) {
  if (::unlinkat(DirectoryFd(directory), name.c_str(), 0) != 0 && errno != ENOENT) {
    return OsError("cannot delete", directory.PathOf(name), errno);
  }
  return Status::Ok();
}

Status ReplaceFile(const Directory& directory, const std::string& source, const std::string& target) {
  // A rename replaces the target atomically on POSIX file systems; a link at
  // the target's name is itself replaced.
  const int at = DirectoryFd(directory);
  int result;
  do {
    result = ::renameat(at, source.c_str(), at, target.c_str());
  } while (result != 0 && errno == EINTR);
  if (result != 0) return OsError("cannot rename to", directory.PathOf(target), errno);
  return Status::Ok();
}

Status IdentityOf(const Directory& directory, const std::string& name, FileIdentity* identity, bool* found) {
  *found = false;
  struct stat info;
  const int at = DirectoryFd(directory);
  const int looked = name.empty() ? ::fstat(at, &info) : ::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
  if (looked != 0) {
    // No file can have a name longer than the system takes.
    if (errno == ENOENT || errno == ENAMETOOLONG) return Status::Ok();
    return OsError("cannot look at", directory.PathOf(name), errno);
  }
  identity->device = static_cast<std::uint64_t>(info.st_dev);
  identity->file = static_cast<std::uint64_t>(info.st_ino);
  *found = true;
  return Status::Ok();
}

bool SameName(std::string_view a, std::string_view b) { return a == b; }

}  // namespace zeb
