#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file.h"

namespace zeb {
namespace {

Status::Code CodeOf(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Status::Code::kNoSpace;
    case ENOENT:
    case ENOTDIR:
      return Status::Code::kNotFound;
    default:
      return Status::Code::kFailed;
  }
}

Status OsError(const std::string& action, int error) {
  return Status::SystemError(action, std::strerror(error), CodeOf(error));
}

Status OsError(const char* action, const std::string& path, int error) {
  return OsError(std::string(action) + " " + path, error);
}

Status NotRegular(const std::string& path, const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return OsError("cannot open", path, EISDIR);
  if (S_ISLNK(info.st_mode)) return Status::SystemError("cannot open " + path, "a link, not a regular file");
  return Status::SystemError("cannot open " + path, "not a regular file");
}

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

int OpenRetrying(const char* path, int flags, mode_t permissions) {
  int fd;
  do {
    fd = ::open(path, flags, permissions);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

Status File::Open(const std::string& path, Mode mode) {
  (void)Close();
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
  }
  // Opening a device can act on it (a tape rewinds, a terminal becomes the
  // controlling one), so anything but a regular file is refused before it
  // is opened; the check after the open catches what was swapped in between.
  struct stat info;
  if (mode != Mode::kCreateExclusive) {
    const int found = mode == Mode::kReadOnly ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (found == 0 && !S_ISREG(info.st_mode)) return NotRegular(path, info);
  }
  const int fd = OpenRetrying(path.c_str(), flags, 0600);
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

namespace {

// The temporary file beside `path`: a hidden name in the same directory.
std::string TemporaryNameFor(const std::string& path, const std::string& suffix) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, name_at) + "." + path.substr(name_at) + suffix;
}

// Opens the file a previous replacement left at `spare` when it can be
// written over unseen: this user's own regular file with no other name, and
// a write lease, which the kernel grants only while no other open file
// refers to it. -1 otherwise; `info` describes the file taken over.
//
// Whoever opens the file while the lease is held waits until it is given
// up, a moment later, and the kernel tells the holder with SIGIO, whose
// default action would end the run half-way: it is ignored, as nothing
// else in this program uses it.
int OpenSpare(const std::string& spare, struct stat* info) {
  const int fd = OpenRetrying(spare.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  (void)::sigaction(SIGIO, &ignore, nullptr);
  if (::fstat(fd, info) != 0 || !S_ISREG(info->st_mode) || info->st_nlink != 1 || info->st_uid != ::geteuid() ||
      ::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

Status FileReplacement::Begin(const std::string& path) {
  Abandon();
  path_ = path;
  written_ = 0;
  reused_ = false;
  // The new file keeps the permissions of the one it replaces. A link at the
  // name is replaced by the file itself, so its target is never looked at.
  permissions_ = 0644;
  keep_permissions_ = false;
  struct stat info;
  if (::lstat(path.c_str(), &info) == 0) {
    if (S_ISREG(info.st_mode)) {
      permissions_ = info.st_mode & 07777;
      keep_permissions_ = true;
    } else if (!S_ISLNK(info.st_mode)) {
      return NotRegular(path, info);
    }
  }

  const std::string spare = TemporaryNameFor(path, ".zeb-spare");
  if (const int fd = OpenSpare(spare, &info); fd >= 0) {
    temporary_path_ = spare;
    file_.handle_ = fd;
    reused_ = true;
    reused_size_ = static_cast<std::uint64_t>(info.st_size);
    reused_permissions_ = info.st_mode & 07777;
    return Status::Ok();
  }
  // Whatever is at the spare's name (a file someone still reads, a link)
  // is only ever unlinked; an open reader keeps its file whole.
  (void)::unlink(spare.c_str());

  const std::string unique = TemporaryNameFor(path, ".zeb" + std::to_string(::getpid()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A name taken (by a run killed before it could clean up) is never
    // reused: the exclusive create moves on to the next name.
    const std::string candidate =
        attempt == 0 ? spare : attempt == 1 ? unique : unique + "-" + std::to_string(attempt);
    const int fd = OpenRetrying(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                                keep_permissions_ ? 0600 : permissions_);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return OsError("cannot create", candidate, errno);
    temporary_path_ = candidate;
    file_.handle_ = fd;
    return Status::Ok();
  }
  return Status::Error("cannot create a temporary file beside " + path + ": every name is taken");
}

Status FileReplacement::Commit() {
  const int fd = static_cast<int>(file_.handle_);
  Status done = Status::Ok();
  // A reused file may be longer than the new contents. (Under the lease
  // nobody else has changed its length since it was taken over.)
  if (reused_ && reused_size_ > written_ && ::ftruncate(fd, static_cast<off_t>(written_)) != 0) {
    done = OsError("cannot cut", temporary_path_, errno);
  }
  if (reused_) (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
  // Set here rather than at the create, as the umask would narrow them. A
  // reused file that has them already is left as it is.
  if (done.ok() && keep_permissions_ && !(reused_ && reused_permissions_ == permissions_)) {
    if (::fchmod(fd, permissions_) != 0) done = OsError("cannot set the permissions of", temporary_path_, errno);
  }
  if (done.ok()) done = file_.Close();
  if (!done.ok()) {
    Abandon();
    return done;
  }
  // Swapping the two names leaves the replaced file at the temporary name,
  // for the next run; where the system cannot swap, or nothing is there
  // yet, a rename replaces the name and frees the old file.
  int swapped;
  do {
    swapped = ::renameat2(AT_FDCWD, temporary_path_.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE);
  } while (swapped != 0 && errno == EINTR);
  if (swapped != 0) {
    if (Status replaced = ReplaceFile(temporary_path_, path_); !replaced.ok()) {
      Abandon();
      return replaced;
    }
  } else if (temporary_path_ != TemporaryNameFor(path_, ".zeb-spare")) {
    // A replacement made under a name of its own leaves no spare behind.
    (void)::unlink(temporary_path_.c_str());
  }
  temporary_path_.clear();
  return Status::Ok();
}

Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return OsError("cannot delete", path, errno);
  return Status::Ok();
}

Status ReplaceFile(const std::string& source, const std::string& target) {
  // rename() replaces the target atomically on POSIX file systems; a link at
  // the target's name is itself replaced.
  int result;
  do {
    result = ::rename(source.c_str(), target.c_str());
  } while (result != 0 && errno == EINTR);
  if (result != 0) return OsError("cannot rename to", target, errno);
  return Status::Ok();
}

std::string DirectoryOf(const std::string& file_path) {
  const std::size_t slash = file_path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file_path.substr(0, slash);
}

Status SyncDirectoryOf(const std::string& file_path) {
  const std::string directory = DirectoryOf(file_path);
  const int fd = OpenRetrying(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return OsError("cannot open directory", directory, errno);
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  const int error = errno;
  ::close(fd);
  if (result != 0) return OsError("cannot sync directory", directory, error);
  return Status::Ok();
}

bool SameFileAsAny(const std::string& path, std::initializer_list<const std::string*> others) {
  struct stat x, y;
  if (::lstat(path.c_str(), &x) != 0) return false;
  for (const std::string* other : others) {
    if (::lstat(other->c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino) return true;
  }
  return false;
}

}  // namespace zeb
