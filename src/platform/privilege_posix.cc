#include <fcntl.h>
#include <grp.h>
#include <linux/magic.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "platform/privilege.h"

namespace zeb {
namespace {

// The group a run takes when the account's own objects all carry root's
// group: the kernel's overflow group, "nogroup" on Debian.
constexpr gid_t kNoGroup = 65534;

// As many links as the kernel follows in one path.
constexpr int kMostLinks = 40;

// POSIX ACL entries as the kernel stores them in system.posix_acl_access:
// a 4-byte version, then 8-byte entries (tag, permissions, id), little-endian.
constexpr char kAclAttribute[] = "system.posix_acl_access";
constexpr std::uint32_t kAclVersion = 0x0002;
constexpr std::uint16_t kAclUser = 0x02;
constexpr std::uint16_t kAclGroupObject = 0x04;
constexpr std::uint16_t kAclGroup = 0x08;
constexpr std::uint16_t kAclMask = 0x10;
constexpr std::uint16_t kAclWrite = 0x02;

Status::Code CodeOf(int error) {
  return error == ENOENT || error == ENOTDIR ? Status::Code::kNotFound : Status::Code::kFailed;
}

std::string Join(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory == ".") return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

std::deque<std::string> Components(const std::string& path) {
  std::deque<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = path.find('/', at);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > at && !(end - at == 1 && path[at] == '.')) parts.emplace_back(path, at, end - at);
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return parts;
}

// Whoever can steer a run in what has been looked at so far.
class Controllers {
 public:
  bool refused() const { return !refusal_.empty(); }
  const std::string& refusal() const { return refusal_; }
  bool has_account() const { return has_account_; }
  uid_t account() const { return account_; }
  gid_t group() const { return group_ != 0 ? group_ : kNoGroup; }

  // The object at `where`, described by `info`; `nearness` ranks how close
  // it is to the run's directory, for the group the run takes. `fd` is an
  // open descriptor of it for its ACL, or -1 for a link. A sticky directory
  // that is only `passed_through` counts with its owner alone.
  void Count(const std::string& where, const struct stat& info, int fd, bool passed_through, int nearness) {
    if (info.st_uid != 0) {
      Add(info.st_uid, where);
      if (info.st_gid != 0 && nearness >= group_nearness_) {
        group_ = info.st_gid;
        group_nearness_ = nearness;
      }
    }
    // A link's own permissions mean nothing, and a device or a pipe is
    // never opened (its bits do not say who could plant it).
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) return;
    if (passed_through && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0) return;
    if ((info.st_mode & S_IWOTH) != 0) return Refuse(where, "everyone may write to it");
    // With an ACL the group bits are its mask, which bounds every entry but
    // the owner's: without their write bit nobody else may write. With them,
    // who may write is known only once the ACL is: one that cannot be read
    // is never taken to be absent.
    if ((info.st_mode & S_IWGRP) == 0) return;
    if (fd < 0) return Refuse(where, "its ACL cannot be read: it was not opened");
    std::vector<std::uint8_t> acl;
    std::string why;
    switch (ReadAcl(fd, &acl, &why)) {
      case Acl::kEntries:
        return CountAcl(where, info, acl);
      case Acl::kUnreadable:
        return Refuse(where, "its ACL cannot be read: " + why);
      case Acl::kNone:
        break;
    }
    if (info.st_gid != 0) Refuse(where, "group " + std::to_string(info.st_gid) + " may write to it");
  }

  // Refuses the run for what was found at `where`; the first reason stands.
  void Refuse(const std::string& where, const std::string& why) {
    if (refusal_.empty()) refusal_ = where + ": " + why;
  }

 private:
  void Add(uid_t uid, const std::string& where) {
    if (uid == 0) return;
    if (!has_account_) {
      has_account_ = true;
      account_ = uid;
    } else if (account_ != uid) {
      Refuse(where, "accounts " + std::to_string(account_) + " and " + std::to_string(uid) +
                        " may both write to it");
    }
  }

  enum class Acl {
    kEntries,     // *acl holds them
    kNone,        // only the permission bits say who may write
    kUnreadable,  // nobody can tell; *why says why not
  };

  // The ACL attribute of the open file `fd`, or of `path` when it is given;
  // its size, or -1 with errno set.
  static ssize_t GetAcl(int fd, const char* path, std::vector<std::uint8_t>* acl) {
    acl->resize(4 + 8 * 64);
    for (int attempt = 0; attempt < 4; ++attempt) {
      const ssize_t size = path != nullptr ? ::getxattr(path, kAclAttribute, acl->data(), acl->size())
                                           : ::fgetxattr(fd, kAclAttribute, acl->data(), acl->size());
      if (size >= 0 || errno != ERANGE) return size;
      acl->resize(acl->size() * 4);
    }
    return -1;  // errno is still ERANGE
  }

  // Whether /proc is the kernel's own, whose names nobody can plant.
  static bool HaveProc() {
    struct statfs info;
    return ::statfs("/proc", &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
  }

  // The ACL of the open file `fd`, when it has one beyond its permission
  // bits. A directory opened only to be passed through (O_PATH) has no
  // attributes to read through its descriptor: it is opened again from
  // itself for reading, and where even root may not read it (a network
  // file system that maps root to nobody) its ACL is read by its name in
  // /proc, which a chroot may lack.
  static Acl ReadAcl(int fd, std::vector<std::uint8_t>* acl, std::string* why) {
    ssize_t size = GetAcl(fd, nullptr, acl);
    if (size < 0 && errno == EBADF) {
      int reopened;
      do {
        reopened = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      } while (reopened < 0 && errno == EINTR);
      if (reopened >= 0) {
        size = GetAcl(reopened, nullptr, acl);
        const int error = errno;
        ::close(reopened);
        errno = error;
      } else {
        const int error = errno;
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        size = HaveProc() ? GetAcl(-1, proc.c_str(), acl) : -1;
        // The reason told is the directory's own, not the lack of /proc.
        if (size < 0) errno = error;
      }
    }
    if (size < 0) {
      if (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP) return Acl::kNone;
      *why = std::strerror(errno);
      return Acl::kUnreadable;
    }
    acl->resize(static_cast<std::size_t>(size));
    if (size < 4 || (size - 4) % 8 != 0 || GetLittleEndian<std::uint32_t>(acl->data()) != kAclVersion) {
      *why = "it is not in a form this program knows";
      return Acl::kUnreadable;
    }
    return Acl::kEntries;
  }

  void CountAcl(const std::string& where, const struct stat& info, const std::vector<std::uint8_t>& acl) {
    // The extended attribute's entries are little-endian on every machine.
    const auto u16 = [&acl](std::size_t at) { return GetLittleEndian<std::uint16_t>(acl.data() + at); };
    const auto u32 = [&acl](std::size_t at) { return GetLittleEndian<std::uint32_t>(acl.data() + at); };
    bool mask_writes = true;
    for (std::size_t at = 4; at + 8 <= acl.size(); at += 8) {
      if (u16(at) == kAclMask) mask_writes = (u16(at + 2) & kAclWrite) != 0;
    }
    if (!mask_writes) return;
    for (std::size_t at = 4; at + 8 <= acl.size(); at += 8) {
      if ((u16(at + 2) & kAclWrite) == 0) continue;
      const std::uint16_t tag = u16(at);
      const std::uint32_t id = u32(at + 4);
      if (tag == kAclUser) {
        Add(static_cast<uid_t>(id), where);
      } else if ((tag == kAclGroupObject && info.st_gid != 0) || (tag == kAclGroup && id != 0)) {
        Refuse(where, "group " + std::to_string(tag == kAclGroup ? id : info.st_gid) + " may write to it");
      }
    }
  }

  std::string refusal_;
  bool has_account_ = false;
  uid_t account_ = 0;
  gid_t group_ = 0;
  int group_nearness_ = -1;
};

// Walks paths one component at a time from descriptors it holds, counting
// what it meets, and never lets the system follow a link on its own.
class Walk {
 public:
  explicit Walk(Controllers* controllers) : controllers_(controllers) {}
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  // Opens the directory `path` names, from `start` (a directory descriptor
  // the walk takes over; -1 for none) when it is relative, from "/" when
  // absolute. Each directory opened on the way is counted; the last one fully when
  // `last_counts_fully`, else as passed through. *opened is its
  // descriptor, *shown its path for messages.
  Status Directories(int start, std::string start_shown, const std::string& path, bool last_counts_fully,
                     int nearness, int* opened, std::string* shown) {
    *opened = -1;
    std::deque<std::string> parts = Components(path);
    int current = start;
    std::string current_shown = std::move(start_shown);
    const bool absolute = !path.empty() && path[0] == '/';
    if (Status began = absolute ? AtRoot(&current, &current_shown, parts.empty() && last_counts_fully, nearness)
                                : CountDirectory(current, current_shown, nearness);
        !began.ok()) {
      if (current >= 0) ::close(current);
      return began;
    }
    while (!parts.empty()) {
      const std::string part = std::move(parts.front());
      parts.pop_front();
      const std::string next_shown = Join(current_shown, part);
      int next = OpenDirectory(current, part, parts.empty() && last_counts_fully);
      if (next < 0 && (errno == ELOOP || errno == ENOTDIR || errno == EMLINK)) {
        const int error = errno;
        struct stat link;
        if (::fstatat(current, part.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode)) {
          ::close(current);
          return Status::SystemError("cannot open directory " + next_shown, std::strerror(error), CodeOf(error));
        }
        std::string target;
        if (Status read = ReadLink(current, part, next_shown, link, nearness, &target); !read.ok()) {
          ::close(current);
          return read;
        }
        std::deque<std::string> leads = Components(target);
        parts.insert(parts.begin(), leads.begin(), leads.end());
        if (target[0] == '/') {
          if (Status restarted = AtRoot(&current, &current_shown, parts.empty() && last_counts_fully, nearness);
              !restarted.ok()) {
            if (current >= 0) ::close(current);
            return restarted;
          }
        }
        continue;
      }
      if (next < 0) {
        const int error = errno;
        ::close(current);
        return Status::SystemError("cannot open directory " + next_shown, std::strerror(error), CodeOf(error));
      }
      ::close(current);
      current = next;
      current_shown = next_shown;
      if (Status counted = CountDirectory(current, current_shown, nearness); !counted.ok()) {
        ::close(current);
        return counted;
      }
    }
    // Only the directory where files are made counts with everyone who may
    // write it, sticky or not.
    if (last_counts_fully && (last_directory_.st_mode & S_ISVTX) != 0) {
      controllers_->Count(current_shown, last_directory_, current, false, nearness);
    }
    *opened = current;
    *shown = current_shown;
    return Status::Ok();
  }

  // Counts the file `name` in `directory` (shown as `directory_shown`) when
  // it exists; when it is a link that is `followed`, its target too.
  Status File(int directory, const std::string& directory_shown, const std::string& name, bool followed,
              int nearness) {
    const std::string where = Join(directory_shown, name);
    struct stat info;
    if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // Nothing is there, or nothing could be by that name; anything else
      // leaves it unknown who could have put what is there.
      if (errno != ENOENT && errno != ENAMETOOLONG) {
        controllers_->Refuse(where, std::string("its owner and permissions cannot be read: ") + std::strerror(errno));
      }
      return Status::Ok();
    }
    if ((S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) && (info.st_mode & S_IWGRP) != 0) {
      // Opened only for its ACL; a directory only as a place, as one on
      // the way is. What counts is what was opened, should the name have
      // changed since.
      const int fd = ::openat(directory, name.c_str(),
                              S_ISDIR(info.st_mode) ? O_PATH | O_NOFOLLOW | O_CLOEXEC
                                                    : O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) {
        // Gone since: nothing is there to count.
        if (errno != ENOENT) {
          controllers_->Refuse(where, std::string("its ACL cannot be read: ") + std::strerror(errno));
        }
        return Status::Ok();
      }
      struct stat opened;
      if (::fstat(fd, &opened) != 0) {
        controllers_->Refuse(where, std::string("its owner and permissions cannot be read: ") + std::strerror(errno));
      } else {
        controllers_->Count(where, opened, fd, false, nearness);
      }
      ::close(fd);
      return Status::Ok();
    }
    if (!S_ISLNK(info.st_mode) || !followed) {
      controllers_->Count(where, info, -1, false, nearness);
      return Status::Ok();
    }
    std::string target;
    if (Status read = ReadLink(directory, name, where, info, nearness, &target); !read.ok()) return read;
    const std::size_t slash = target.rfind('/');
    const std::string target_directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string target_name = slash == std::string::npos ? target : target.substr(slash + 1);
    const int start = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
    if (start < 0) return Status::SystemError("cannot look at " + where, std::strerror(errno));
    int target_fd = -1;
    std::string target_shown;
    if (Status walked = Directories(start, directory_shown, target_directory, false, nearness, &target_fd,
                                    &target_shown);
        !walked.ok()) {
      // A link that leads nowhere opens nothing.
      return walked.code() == Status::Code::kNotFound ? Status::Ok() : walked;
    }
    Status counted = File(target_fd, target_shown, target_name, true, nearness);
    ::close(target_fd);
    return counted;
  }

 private:
  // Opens the directory `name` in `at`, never a link in its place. Only the
  // run's own directory is opened for reading (it is synced after a
  // rename); a directory on the way is only a place to go on from, which
  // costs the system less to open.
  static int OpenDirectory(int at, const char* name, bool for_reading) {
    constexpr int kPlace = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd;
    do {
      fd = ::openat(at, name, for_reading ? O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC
                                          : kPlace);
    } while (fd < 0 && errno == EINTR);
    // Root without read access (a network file system that maps root to
    // nobody) may still pass through.
    if (fd < 0 && errno == EACCES && for_reading) fd = ::openat(at, name, kPlace);
    return fd;
  }
  static int OpenDirectory(int at, const std::string& name, bool for_reading) {
    return OpenDirectory(at, name.c_str(), for_reading);
  }

  // Goes on from "/" in place of *current, counting it.
  Status AtRoot(int* current, std::string* shown, bool for_reading, int nearness) {
    if (*current >= 0) ::close(*current);
    *current = OpenDirectory(AT_FDCWD, "/", for_reading);
    *shown = "/";
    if (*current < 0) return Status::SystemError("cannot open /", std::strerror(errno));
    return CountDirectory(*current, *shown, nearness);
  }

  Status CountDirectory(int fd, const std::string& shown, int nearness) {
    if (::fstat(fd, &last_directory_) != 0) return Status::SystemError("cannot look at " + shown, std::strerror(errno));
    controllers_->Count(shown, last_directory_, fd, true, nearness);
    return Status::Ok();
  }

  Status ReadLink(int directory, const std::string& name, const std::string& where, const struct stat& link,
                  int nearness, std::string* target) {
    if (++links_ > kMostLinks) return Status::SystemError("cannot open " + where, std::strerror(ELOOP));
    controllers_->Count(where, link, -1, true, nearness);
    std::string buffer(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : 255) + 1, '\0');
    const ssize_t size = ::readlinkat(directory, name.c_str(), &buffer[0], buffer.size());
    if (size <= 0 || static_cast<std::size_t>(size) >= buffer.size()) {
      return Status::SystemError("cannot read the link " + where, size < 0 ? std::strerror(errno) : "it changed");
    }
    buffer.resize(static_cast<std::size_t>(size));
    *target = std::move(buffer);
    return Status::Ok();
  }

  Controllers* controllers_;
  int links_ = 0;
  struct stat last_directory_ {};  // the directory counted last
};

// Becomes `user` and `group` for good, with no supplementary groups.
Status BecomeAccount(uid_t user, gid_t group, const std::string& where) {
  // Groups first: once the user is no longer root, they cannot be changed.
  if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0) {
    return Status::SystemError("cannot become the owner of " + where, std::strerror(errno));
  }
  // setuid() as root changes every user id at once; a system that let it
  // leave one behind must not go on.
  if (::geteuid() != user || ::getuid() != user || ::getegid() != group || ::setuid(0) == 0 || ::setgid(0) == 0) {
    return Status::Error("cannot become the owner of " + where + ": root privileges remain");
  }
  return Status::Ok();
}

}  // namespace

namespace {

// Opens the directory for a run as root, counting whoever controls it, the
// way to it and `files` in it.
Status AssessAsRoot(const std::string& prefix, std::initializer_list<RunFile> files, Directory* directory,
                    PathStart path_start, Controllers* controllers) {
  const bool here = path_start == PathStart::kCurrentDirectory;
  Walk walk(controllers);
  // A relative path starts at the current directory, which is already
  // fixed: what lies above it does not count.
  int start = -1;
  if (here || prefix.empty() || prefix[0] != '/') {
    start = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (start < 0) return Status::SystemError("cannot open the current directory", std::strerror(errno));
  }
  // The directory itself is nearest, its files next, then the way to it.
  constexpr int kDirectoryNearness = 1 << 20;
  int fd = -1;
  std::string shown;
  if (Status walked =
          walk.Directories(start, here ? ShownDirectory(prefix) : ".", here ? "" : prefix, true, kDirectoryNearness, &fd, &shown);
      !walked.ok()) {
    return walked;
  }
  directory->Adopt(fd, prefix);
  for (const RunFile& file : files) {
    if (Status counted = walk.File(fd, shown, file.name, file.followed, kDirectoryNearness - 1); !counted.ok()) {
      return counted;
    }
  }
  return Status::Ok();
}

// What a process doing work as another account tells the one that waits
// for it: the Status its work returned, as its code, its text and its
// reason, each a 4-byte little-endian number or length and the bytes.
void PutNumber(std::string* bytes, std::uint32_t number) {
  std::uint8_t encoded[4];
  PutLittleEndian<std::uint32_t>(encoded, number);
  bytes->append(reinterpret_cast<const char*>(encoded), sizeof encoded);
}

bool GetNumber(const std::string& bytes, std::size_t* at, std::uint32_t* number) {
  if (bytes.size() - *at < 4) return false;
  *number = GetLittleEndian<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(bytes.data() + *at));
  *at += 4;
  return true;
}

bool GetText(const std::string& bytes, std::size_t* at, std::string* text) {
  std::uint32_t size = 0;
  if (!GetNumber(bytes, at, &size) || bytes.size() - *at < size) return false;
  text->assign(bytes, *at, size);
  *at += size;
  return true;
}

std::string EncodeStatus(const Status& status) {
  // reason() stands in for an empty reason with the text; only a reason
  // of its own lengthens the message.
  const std::string reason = status.message().size() > status.what().size() ? status.reason() : std::string();
  std::string bytes;
  PutNumber(&bytes, static_cast<std::uint32_t>(status.code()));
  PutNumber(&bytes, static_cast<std::uint32_t>(status.what().size()));
  bytes += status.what();
  PutNumber(&bytes, static_cast<std::uint32_t>(reason.size()));
  bytes += reason;
  return bytes;
}

bool DecodeStatus(const std::string& bytes, Status* status) {
  std::size_t at = 0;
  std::uint32_t code = 0;
  std::string what, reason;
  if (!GetNumber(bytes, &at, &code) || !GetText(bytes, &at, &what) || !GetText(bytes, &at, &reason) ||
      at != bytes.size() || code > 0xff) {
    return false;
  }
  const Status::Code told = static_cast<Status::Code>(code);
  *status = told == Status::Code::kOk ? Status::Ok() : Status::SystemError(what, reason, told);
  return true;
}

// More than any Status a work returns; a process that tells more is not
// listened to.
constexpr std::size_t kMostToldBytes = 1 << 16;

double Now() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The process doing the work: becomes the account, does the work and tells
// what it returned through `told`. It never returns into the caller's
// steps, nor runs anything the caller left to be done at exit.
[[noreturn]] void DoWorkAs(uid_t user, gid_t group, const Directory& directory, const DirectoryWork& work,
                           int told) {
  std::string bytes;
  try {
    Status done = BecomeAccount(user, group, directory.Shown());
    // A change of user leaves the process as traceable as fs.suid_dumpable
    // says; the account must not reach into it (its memory, its
    // descriptors of the board's files) whatever that says.
    if (done.ok() && ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
      done = Status::SystemError("cannot keep account " + std::to_string(user) + " out of its process",
                                 std::strerror(errno));
    }
    if (done.ok()) done = work(directory);
    bytes = EncodeStatus(done);
  } catch (...) {
    ::_exit(1);
  }
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t wrote = ::write(told, bytes.data() + at, bytes.size() - at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) ::_exit(1);
    at += static_cast<std::size_t>(wrote);
  }
  ::_exit(0);
}

// Only wakes the wait for the process doing the work.
extern "C" void NoticeChild(int) {}

// Reads what is there to read of `fd` (not blocking) onto *bytes; false
// once nothing more can come.
bool ReadTold(int fd, std::string* bytes) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      bytes->append(buffer, static_cast<std::size_t>(got));
      if (bytes->size() > kMostToldBytes) return false;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && errno == EAGAIN;
  }
}

// Waits for `child`, doing work as `account` and telling through `told`,
// for at most `seconds`; `waiting` is the signal mask to wait under, which
// lets SIGCHLD through. The child is killed (and reaped) the moment it is
// seen stopped, when the time is up, or when it tells too much.
Status AwaitWork(pid_t child, int told, int seconds, const sigset_t& waiting, const std::string& account) {
  const std::string what = "cannot finish the work of " + account;
  const std::string process = "the process acting as " + account;
  const double deadline = Now() + seconds;
  std::string bytes;
  bool listening = true;
  std::string cut_short;  // why it is killed
  int status = 0;
  for (;;) {
    const pid_t got = ::waitpid(child, &status, WNOHANG | WUNTRACED);
    if (got == child && WIFSTOPPED(status)) {
      cut_short = "was stopped";
      break;
    }
    if (got == child) break;
    if (got < 0 && errno != EINTR) {
      cut_short = std::string("cannot be waited for: ") + std::strerror(errno);
      break;
    }
    const double left = deadline - Now();
    if (left <= 0) {
      cut_short = "took longer than " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
      break;
    }
    // Whatever the child does next, SIGCHLD (let through only here) or
    // its words end the wait.
    pollfd readable{told, POLLIN, 0};
    timespec timeout;
    timeout.tv_sec = static_cast<time_t>(left);
    timeout.tv_nsec = static_cast<long>((left - static_cast<double>(timeout.tv_sec)) * 1e9);
    if (::ppoll(&readable, listening ? 1 : 0, &timeout, &waiting) > 0) listening = ReadTold(told, &bytes);
    if (bytes.size() > kMostToldBytes) {
      cut_short = "told more than any work does";
      break;
    }
  }
  if (!cut_short.empty()) {
    // Root may kill what now runs as the account; a stopped process dies
    // of SIGKILL too.
    ::kill(child, SIGKILL);
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return Status::SystemError(what, process + " " + cut_short + ", and was killed", Status::Code::kStopped);
  }
  if (listening) (void)ReadTold(told, &bytes);
  Status done = Status::Ok();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && DecodeStatus(bytes, &done)) return done;
  if (WIFSIGNALED(status)) {
    return Status::SystemError(what, process + " was killed by signal " + std::to_string(WTERMSIG(status)),
                               Status::Code::kStopped);
  }
  return Status::SystemError(what, process + " ended without telling what it did", Status::Code::kStopped);
}

// Does `work` in `directory` in a process of its own that becomes `user`
// and `group`, while this one stays root; see InTrustedDirectory.
Status WorkAsAccount(uid_t user, gid_t group, const Directory& directory, int seconds, const DirectoryWork& work) {
  const std::string account = "account " + std::to_string(user);
  int told[2];
  if (::pipe2(told, O_CLOEXEC) != 0) {
    return Status::SystemError("cannot start the work of " + account, std::strerror(errno));
  }
  (void)::fcntl(told[0], F_SETFL, O_NONBLOCK);
  // SIGCHLD, blocked but while the wait waits, tells it at once that the
  // child stopped or ended.
  sigset_t child_signal, before, waiting;
  sigemptyset(&child_signal);
  sigaddset(&child_signal, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &child_signal, &before);
  waiting = before;
  sigdelset(&waiting, SIGCHLD);
  struct sigaction notice {}, old_action;
  notice.sa_handler = NoticeChild;
  sigemptyset(&notice.sa_mask);
  notice.sa_flags = 0;  // no SA_NOCLDSTOP: a stop must be heard of
  ::sigaction(SIGCHLD, &notice, &old_action);

  const pid_t child = ::fork();
  if (child == 0) {
    ::close(told[0]);
    ::sigaction(SIGCHLD, &old_action, nullptr);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    DoWorkAs(user, group, directory, work, told[1]);
  }
  const int fork_error = errno;
  ::close(told[1]);
  Status done = child < 0 ? Status::SystemError("cannot start the work of " + account, std::strerror(fork_error))
                          : AwaitWork(child, told[0], seconds, waiting, account);
  ::close(told[0]);
  ::sigaction(SIGCHLD, &old_action, nullptr);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return done;
}

}  // namespace

Status InTrustedDirectory(const std::string& prefix, std::initializer_list<RunFile> files, int seconds,
                          const DirectoryWork& work) {
  Directory directory;
  if (::geteuid() != 0) {
    if (Status opened = OpenTrustedDirectory(prefix, files, &directory); !opened.ok()) return opened;
    return work(directory);
  }
  Controllers controllers;
  if (Status assessed = AssessAsRoot(prefix, files, &directory, PathStart::kAsWritten, &controllers);
      !assessed.ok()) {
    return assessed;
  }
  if (controllers.refused()) return Status::Error(controllers.refusal(), Status::Code::kUnsafe);
  if (!controllers.has_account()) return work(directory);
  return WorkAsAccount(controllers.account(), controllers.group(), directory, seconds, work);
}

Status OpenTrustedDirectory(const std::string& prefix, std::initializer_list<RunFile> files, Directory* directory,
                            PathStart path_start) {
  const bool here = path_start == PathStart::kCurrentDirectory;
  if (::geteuid() != 0) {
    if (!here) return directory->Open(prefix);
    int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Status::SystemError("cannot open the current directory", std::strerror(errno));
    directory->Adopt(fd, prefix);
    return Status::Ok();
  }
  Controllers controllers;
  if (Status assessed = AssessAsRoot(prefix, files, directory, path_start, &controllers); !assessed.ok()) {
    return assessed;
  }
  if (controllers.refused()) return Status::Error(controllers.refusal(), Status::Code::kUnsafe);
  if (!controllers.has_account()) return Status::Ok();
  return BecomeAccount(controllers.account(), controllers.group(), directory->Shown());
}

Status OpenRootOnlyDirectory(const std::string& prefix, std::initializer_list<RunFile> files, Directory* directory) {
  if (::geteuid() != 0) return Status::Error("not a run as root", Status::Code::kUnsafe);
  Controllers controllers;
  if (Status assessed = AssessAsRoot(prefix, files, directory, PathStart::kAsWritten, &controllers); !assessed.ok()) {
    return assessed;
  }
  if (controllers.refused()) return Status::Error(controllers.refusal(), Status::Code::kUnsafe);
  if (controllers.has_account()) {
    return Status::Error(directory->Shown() + ": account " + std::to_string(controllers.account()) +
                             " controls it or the way to it",
                         Status::Code::kUnsafe);
  }
  return Status::Ok();
}

}  // namespace zeb
