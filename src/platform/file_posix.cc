#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file.h"

namespace zeb {
namespace {

Status OsError(const char* action, const std::string& path, int error) {
  return Status::Error(std::string(action) + " " + path + ": " + std::strerror(error));
}

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

Status WriteAll(int fd, const void* buffer, std::size_t size, std::uint64_t offset) {
  const auto* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::pwrite(fd, in + done, size - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return Status::Error(std::string("cannot write: ") + std::strerror(errno));
    if (put == 0) return Status::Error("cannot write: no room");
    done += static_cast<std::size_t>(put);
  }
  return Status::Ok();
}

// Empties a kCreateOrTruncate file on its first use other than a write at
// its start. A pipe or a device cannot be cut, and O_TRUNC leaves those be.
void TruncateIfPending(int fd, bool& pending) {
  if (!pending) return;
  pending = false;
  (void)::ftruncate(fd, 0);
}

}  // namespace

File::~File() { (void)Close(); }

File::File(File&& other) noexcept : handle_(other.handle_), truncation_pending_(other.truncation_pending_) {
  other.handle_ = kInvalidHandle;
  other.truncation_pending_ = false;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)Close();
    handle_ = other.handle_;
    truncation_pending_ = other.truncation_pending_;
    other.handle_ = kInvalidHandle;
    other.truncation_pending_ = false;
  }
  return *this;
}

Status File::Open(const std::string& path, Mode mode) {
  (void)Close();
  int flags = O_CLOEXEC;
  mode_t permissions = 0600;
  switch (mode) {
    case Mode::kOpenOrCreate:
      flags |= O_RDWR | O_CREAT;
      break;
    case Mode::kCreateOwnerOnly:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case Mode::kCreateOrTruncate:
      // Truncated at the first use instead: see WriteAt.
      flags |= O_RDWR | O_CREAT;
      permissions = 0666;
      break;
    case Mode::kReadOnly:
      // Without O_NONBLOCK, opening a pipe would wait for a writer.
      flags |= O_RDONLY | O_NONBLOCK;
      break;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, permissions);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return OsError("cannot open", path, errno);
  // Opening a directory for writing already fails with EISDIR; only a
  // read-only open can succeed on one. The log and the settings are read to
  // their end, which a device or a pipe may never reach (a log linked to
  // /dev/zero), so those two modes take regular files only.
  struct stat info;
  if ((mode == Mode::kReadOnly || mode == Mode::kOpenOrCreate) && ::fstat(fd, &info) == 0 &&
      !S_ISREG(info.st_mode)) {
    ::close(fd);
    if (S_ISDIR(info.st_mode)) return OsError("cannot open", path, EISDIR);
    return Status::Error("cannot open " + path + ": not a regular file");
  }
  handle_ = fd;
  truncation_pending_ = mode == Mode::kCreateOrTruncate;
  return Status::Ok();
}

std::optional<std::size_t> File::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  TruncateIfPending(Fd(handle_), truncation_pending_);
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(Fd(handle_), out + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return done > 0 ? std::optional<std::size_t>(done) : std::nullopt;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

Status File::WriteAt(std::uint64_t offset, const void* buffer, std::size_t size) {
  const int fd = Fd(handle_);
  if (truncation_pending_ && offset == 0) {
    // A file rewritten from its start: writing over the old contents and
    // then cutting off what is left of them ends in the same bytes as
    // emptying the file first, and costs a fraction of it, as freeing the
    // old blocks makes some file systems discard them and flush the file.
    truncation_pending_ = false;
    if (WriteAll(fd, buffer, size, 0).ok()) {
      if (::ftruncate(fd, static_cast<off_t>(size)) == 0 || errno == EINVAL) return Status::Ok();
      return Status::Error(std::string("cannot truncate: ") + std::strerror(errno));
    }
    // A write that fails part of the way leaves what it would have left in
    // the emptied file.
    (void)::ftruncate(fd, 0);
  }
  TruncateIfPending(fd, truncation_pending_);
  return WriteAll(fd, buffer, size, offset);
}

std::optional<std::uint64_t> File::Size() {
  TruncateIfPending(Fd(handle_), truncation_pending_);
  struct stat info;
  if (::fstat(Fd(handle_), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

bool File::IsSameFile(const std::string& path) const {
  struct stat mine, theirs;
  if (::fstat(Fd(handle_), &mine) != 0 || ::stat(path.c_str(), &theirs) != 0) return false;
  return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

Status File::Sync() {
  TruncateIfPending(Fd(handle_), truncation_pending_);
  if (::fsync(Fd(handle_)) != 0) return Status::Error(std::string("cannot sync: ") + std::strerror(errno));
  return Status::Ok();
}

Status File::Close() {
  if (handle_ == kInvalidHandle) return Status::Ok();
  const int fd = Fd(handle_);
  TruncateIfPending(fd, truncation_pending_);
  handle_ = kInvalidHandle;
  if (::close(fd) != 0 && errno != EINTR) {
    return Status::Error(std::string("cannot close: ") + std::strerror(errno));
  }
  return Status::Ok();
}

Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return OsError("cannot delete", path, errno);
  return Status::Ok();
}

Status ReplaceFile(const std::string& source, const std::string& target) {
  // rename() replaces the target atomically on POSIX file systems.
  if (std::rename(source.c_str(), target.c_str()) != 0) {
    return OsError("cannot rename to", target, errno);
  }
  return Status::Ok();
}

Status SyncDirectoryOf(const std::string& file_path) {
  const std::size_t slash = file_path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : file_path.substr(0, slash));
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return OsError("cannot open directory", directory, errno);
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (result != 0) return OsError("cannot sync directory", directory, error);
  return Status::Ok();
}

}  // namespace zeb
