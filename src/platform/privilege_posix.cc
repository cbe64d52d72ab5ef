#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/privilege.h"

namespace zeb {

Status WorkAsOwnerOf(const std::string& directory, bool refuse_shared) {
  if (::geteuid() != 0) return Status::Ok();
  struct stat info;
  if (::stat(directory.c_str(), &info) != 0) {
    return Status::SystemError("cannot examine " + directory, std::strerror(errno));
  }
  if (info.st_uid == 0) {
    const bool others_write = (info.st_mode & S_IWOTH) != 0 || ((info.st_mode & S_IWGRP) != 0 && info.st_gid != 0);
    if (refuse_shared && others_write) {
      return Status::Error(directory + " belongs to root but others may write to it", Status::Code::kUnsafe);
    }
    return Status::Ok();
  }
  // Groups first: once the user is no longer root, they cannot be changed.
  if (::setgroups(0, nullptr) != 0 || ::setgid(info.st_gid) != 0 || ::setuid(info.st_uid) != 0) {
    return Status::SystemError("cannot become the owner of " + directory, std::strerror(errno));
  }
  // setuid() as root changes every user id at once; a system that let it
  // leave one behind must not go on.
  if (::geteuid() != info.st_uid || ::getuid() != info.st_uid || ::setuid(0) == 0) {
    return Status::Error("cannot become the owner of " + directory + ": root privileges remain");
  }
  return Status::Ok();
}

}  // namespace zeb
