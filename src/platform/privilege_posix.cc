#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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
    // the owner's: without their write bit nobody else may write.
    if ((info.st_mode & S_IWGRP) == 0) return;
    std::vector<std::uint8_t> acl;
    if (fd >= 0 && ReadAcl(fd, &acl)) {
      CountAcl(where, info, acl);
    } else if ((info.st_mode & S_IWGRP) != 0 && info.st_gid != 0) {
      Refuse(where, "group " + std::to_string(info.st_gid) + " may write to it");
    }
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

  void Refuse(const std::string& where, const std::string& why) {
    if (refusal_.empty()) refusal_ = where + ": " + why;
  }

  // The ACL of an open file, when it has one beyond its permission bits.
  static bool ReadAcl(int fd, std::vector<std::uint8_t>* acl) {
    acl->resize(4 + 8 * 64);
    for (int attempt = 0; attempt < 4; ++attempt) {
      ssize_t size = ::fgetxattr(fd, "system.posix_acl_access", acl->data(), acl->size());
      // A directory opened only to be searched is read through /proc.
      if (size < 0 && errno == EBADF) {
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        size = ::getxattr(proc.c_str(), "system.posix_acl_access", acl->data(), acl->size());
      }
      if (size >= 0) {
        acl->resize(static_cast<std::size_t>(size));
        return size >= 4;
      }
      if (errno != ERANGE) return false;
      acl->resize(acl->size() * 4);
    }
    return false;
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
    if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return Status::Ok();
    if (S_ISREG(info.st_mode) && (info.st_mode & S_IWGRP) != 0) {
      // Opened only for its ACL.
      const int fd = ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      struct stat opened;
      const bool same = fd >= 0 && ::fstat(fd, &opened) == 0 && opened.st_ino == info.st_ino &&
                        opened.st_dev == info.st_dev;
      controllers_->Count(where, same ? opened : info, same ? fd : -1, false, nearness);
      if (fd >= 0) ::close(fd);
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

}  // namespace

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
