#include "platform/file_replacement.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/system_error.h"

namespace zeb {
namespace {

// The temporary file beside `name`: a hidden name in the same directory.
std::string TemporaryNameFor(const std::string& name, const std::string& suffix) { return "." + name + suffix; }

// Whether `fd` is the file at `name` in `at`, by device and inode.
bool IsAt(int fd, int at, const std::string& name) {
  struct stat opened, named;
  return ::fstat(fd, &opened) == 0 && ::fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Takes the lock that makes a spare one run's, without waiting.
bool LockSpare(int fd) {
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  return locked == 0;
}

// The spare at `spare` in `at`, open and locked for this run alone, or -1
// when this run cannot have it and writes a file of its own instead.
// *reused tells a spare left by an earlier replacement, whose old contents
// `info` describes, from one created here; `mode` is a new one's.
//
// A spare is written only under its lock, taken once it is open, and only
// once the file locked is still the one at the spare's name: the holder
// before may have swapped it with the file being replaced a moment ago, and
// then it is what readers read. An old spare must be this user's own
// regular file with no other name, and must take a write lease, which the
// kernel grants only while no other open file refers to it: a board still
// sending the screen it held keeps it whole. While the lease is held, an
// open of the file by anyone else waits until it is given up, a moment
// later, and the kernel tells the holder with SIGIO, whose default action
// would end the run half-way: it is ignored, as nothing else in this program
// uses it. (Another writer opens the spare without waiting, and gives up.)
int TakeSpare(int at, const std::string& spare, mode_t mode, struct stat* info, bool* reused) {
  struct stat named;
  const bool missing = ::fstatat(at, spare.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0;
  if (missing && errno != ENOENT) return -1;
  if (!missing && !S_ISREG(named.st_mode)) {
    // Nobody's spare (a link, a pipe): it is only ever unlinked, and a spare
    // of this name is made by a later run.
    (void)::unlinkat(at, spare.c_str(), 0);
    return -1;
  }
  int fd;
  do {
    fd = missing ? ::openat(at, spare.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode)
                 : ::openat(at, spare.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if (!LockSpare(fd) || !IsAt(fd, at, spare) || ::fstat(fd, info) != 0) {
    ::close(fd);
    return -1;
  }
  *reused = !missing;
  if (missing) return fd;
  if (!S_ISREG(info->st_mode) || info->st_nlink != 1 || info->st_uid != ::geteuid()) {
    // Under its lock the spare is this run's to remove; the next run makes
    // one of its own.
    (void)::unlinkat(at, spare.c_str(), 0);
    ::close(fd);
    return -1;
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  (void)::sigaction(SIGIO, &ignore, nullptr);
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The permission bits a replacement may carry over: read, write and
// execute for owner, group and others, never a set-id or sticky bit.
constexpr mode_t kCarriedBits = 0777;

int DirectoryFd(const Directory& directory) { return static_cast<int>(directory.native_handle()); }

}  // namespace

struct FileReplacement::State {
  bool spare = false;             // the temporary file is the spare, locked by this run
  bool reused = false;            // the spare is a replaced file, with old contents
  std::uint64_t reused_size = 0;  // its length when it was taken over
  mode_t reused_permissions = 0;
  bool keep_permissions = false;  // set the permissions below on the new contents
  mode_t permissions = 0;
  // Another descriptor of the spare, which keeps its lock once the one
  // written through is closed, until the spare has taken the file's place.
  int lock = -1;
};

FileReplacement::FileReplacement() : state_(std::make_unique<State>()) {}

FileReplacement::~FileReplacement() { Abandon(); }

void FileReplacement::Abandon() {
  // The spare is removed while its lock is still held: by then no other
  // run can have taken it over.
  if (!temporary_name_.empty()) (void)RemoveFile(*directory_, temporary_name_);
  temporary_name_.clear();
  (void)file_.Close();
  if (state_->lock >= 0) ::close(state_->lock);
  state_->lock = -1;
}

namespace {

// The permissions the new file gets, from what is at the name now.
Status SettlePermissions(int at, const std::string& name, const std::string& path, mode_t* permissions,
                         bool* keep_permissions) {
  // The new file keeps the permissions of the one it replaces when that one
  // is this account's own: another account's mode (a set-id bit planted in
  // a shared directory) is never taken over. A link at the name is replaced
  // by the file itself, so its target is never looked at.
  *permissions = 0644;
  struct stat info;
  if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(info.st_mode)) return OsError("cannot open", path, EISDIR);
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
      return Status::SystemError("cannot open " + path, "not a regular file");
    }
    const uid_t self = ::geteuid();
    if (info.st_uid == self && S_ISREG(info.st_mode)) {
      *permissions = info.st_mode & kCarriedBits;
      *keep_permissions = true;
    } else if (info.st_uid != self && self != 0) {
      // In a sticky directory (/tmp) only the name's owner, or the
      // directory's, may replace it: say so now rather than fail at the end.
      struct stat place;
      if (::fstat(at, &place) == 0 && (place.st_mode & S_ISVTX) != 0 && place.st_uid != self) {
        return Status::SystemError("cannot create " + path, "it belongs to another account", Status::Code::kNotOurs);
      }
    }
  }

  return Status::Ok();
}

}  // namespace

Status FileReplacement::Begin(const Directory& directory, const std::string& name, Spare spare) {
  Abandon();
  directory_ = &directory;
  name_ = name;
  written_ = 0;
  State& state = *state_;
  state = State{};
  const int at = DirectoryFd(directory);
  const std::string path = directory.PathOf(name);
  if (name.empty()) return Status::SystemError("cannot create " + path, "the path names a directory, not a file");
  if (Status settled = SettlePermissions(at, name, path, &state.permissions, &state.keep_permissions);
      !settled.ok()) {
    return settled;
  }
  const mode_t mode = state.keep_permissions ? 0600 : state.permissions;

  if (spare == Spare::kKeep) {
    const std::string spare_name = TemporaryNameFor(name, ".zeb-spare");
    struct stat info;
    bool reused = false;
    if (const int fd = TakeSpare(at, spare_name, mode, &info, &reused); fd >= 0) {
      temporary_name_ = spare_name;
      file_.handle_ = fd;
      state.spare = true;
      state.reused = reused;
      state.reused_size = static_cast<std::uint64_t>(info.st_size);
      state.reused_permissions = info.st_mode & 07777;
      return Status::Ok();
    }
  }

  const std::string unique = TemporaryNameFor(name, ".zeb" + std::to_string(::getpid()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A name taken (by a run killed before it could clean up, or one of the
    // same number in another process namespace) is never reused: the
    // exclusive create moves on to the next name.
    const std::string candidate = attempt == 0 ? unique : unique + "-" + std::to_string(attempt);
    int fd;
    do {
      fd = ::openat(at, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return OsError("cannot create", directory.PathOf(candidate), errno);
    temporary_name_ = candidate;
    file_.handle_ = fd;
    return Status::Ok();
  }
  return Status::Error("cannot create a temporary file beside " + path + ": every name is taken");
}

Status FileReplacement::Commit() {
  const int fd = static_cast<int>(file_.handle_);
  const int at = DirectoryFd(*directory_);
  State& state = *state_;
  Status done = Status::Ok();
  // A reused file may be longer than the new contents. (Under the lease
  // nobody else has changed its length since it was taken over.)
  if (state.reused && state.reused_size > written_ && ::ftruncate(fd, static_cast<off_t>(written_)) != 0) {
    done = OsError("cannot cut", directory_->PathOf(temporary_name_), errno);
  }
  if (state.reused) (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
  // Set here rather than at the create, as the umask would narrow them. A
  // reused file that has them already is left as it is; one that carries
  // more than they allow loses the rest.
  if (done.ok()) {
    const bool set = state.keep_permissions ? !(state.reused && state.reused_permissions == state.permissions)
                                            : state.reused && (state.reused_permissions & ~kCarriedBits) != 0;
    const mode_t wanted = state.keep_permissions ? state.permissions : (state.reused_permissions & kCarriedBits);
    if (set && ::fchmod(fd, wanted) != 0) {
      done = OsError("cannot set the permissions of", directory_->PathOf(temporary_name_), errno);
    }
  }
  if (done.ok() && state.spare) {
    state.lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (state.lock < 0) done = OsError("cannot keep the lock of", directory_->PathOf(temporary_name_), errno);
  }
  // Closing tells of a write the disk did not take (a network file system
  // reports it here), before anything is put in place.
  if (done.ok()) done = file_.Close();
  if (!done.ok()) {
    Abandon();
    return done;
  }
  // Swapping the two names leaves the replaced file at the spare's name, for
  // the next run; where the system cannot swap, or no regular file is there
  // (nothing yet, or a link), a rename replaces the name and frees what it
  // named. A file under a name of this run's own is always renamed.
  int swapped = -1;
  struct stat replaced_file;
  if (state.spare && ::fstatat(at, name_.c_str(), &replaced_file, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(replaced_file.st_mode)) {
    do {
      swapped = ::renameat2(at, temporary_name_.c_str(), at, name_.c_str(), RENAME_EXCHANGE);
    } while (swapped != 0 && errno == EINTR);
  }
  if (swapped != 0) {
    if (Status replaced = ReplaceFile(*directory_, temporary_name_, name_); !replaced.ok()) {
      Abandon();
      return replaced;
    }
  }
  temporary_name_.clear();
  Abandon();
  return Status::Ok();
}

}  // namespace zeb
