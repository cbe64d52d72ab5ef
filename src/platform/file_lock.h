#ifndef ZEB_PLATFORM_FILE_LOCK_H_
#define ZEB_PLATFORM_FILE_LOCK_H_

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace zeb {

// An exclusive advisory lock on a companion lock file, held from Acquire
// until the object is destroyed or the process ends (a process that dies
// releases it, so no stale lock ever needs deleting). Every run on a board
// takes the same lock, so runs serialize.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens `path` (creating it owner-only when missing) and waits until the
  // exclusive lock on it is held.
  Status Acquire(const std::string& path);

 private:
  static constexpr std::intptr_t kInvalidHandle = -1;
  std::intptr_t handle_ = kInvalidHandle;
};

}  // namespace zeb

#endif  // ZEB_PLATFORM_FILE_LOCK_H_
