#ifndef ZEB_PLATFORM_FILE_LOCK_H_
#define ZEB_PLATFORM_FILE_LOCK_H_

#include <string>

#include "platform/directory.h"
#include "platform/file.h"
#include "base/status.h"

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

  // How a run waits while another holds the lock.
  enum class Waiting {
    // As suits the file system: on a local one the system queues the run
    // and hands it the lock the moment it is free; on one whose locks go to
    // a server (NFS, SMB), the run tries again and again with short pauses
    // and never leaves a waiting request there.
    kAsTheFileSystemSuits,
    // By tries with pauses, wherever the file is.
    kByTrying,
  };

  // Opens `name` in `directory` (a regular file, never through a final
  // link; created owner-only when missing) and waits until the lock is
  // held, but at most `wait_seconds`; then fails with Status::Code::kBusy.
  Status Acquire(const Directory& directory, const std::string& name, int wait_seconds,
                 Waiting waiting = Waiting::kAsTheFileSystemSuits);

 private:
  File file_;
};

}  // namespace zeb

#endif  // ZEB_PLATFORM_FILE_LOCK_H_
