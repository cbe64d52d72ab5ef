#ifndef ZEB_PLATFORM_FILE_LOCK_H_
#define ZEB_PLATFORM_FILE_LOCK_H_

#include <string>

#include "platform/file.h"
#include "platform/status.h"

namespace zeb {

// An exclusive lock on byte 0 of a companion lock file, held from Acquire
// until the object is destroyed or the process ends (a process that dies
// releases it, so no stale lock ever needs deleting). Every run on a board
// takes the same lock, so runs serialize. It is a byte-range record lock,
// the kind that every node of a board sees alike: other runs on this
// machine, a Windows build under Wine (whose LockFileEx becomes such a
// lock), and nodes on other machines sharing the directory over NFS or SMB.
class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens `path` (a regular file, never through a final link; created
  // owner-only when missing) and waits until the lock is held, but at most
  // `wait_seconds`; then fails with Status::Code::kBusy.
  Status Acquire(const std::string& path, int wait_seconds);

 private:
  File file_;
};

}  // namespace zeb

#endif  // ZEB_PLATFORM_FILE_LOCK_H_
