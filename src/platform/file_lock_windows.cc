#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "platform/file_lock.h"

namespace zeb {
namespace {

// Every run locks byte 0; the lock file's contents are never used.
constexpr DWORD kLockedBytesLow = 1;
constexpr DWORD kLockedBytesHigh = 0;

// The longest pause between two tries while another run holds the lock.
constexpr DWORD kLongestPauseMilliseconds = 50;

}  // namespace

// LockFileEx cannot bound a wait, so every wait is made of tries.
Status FileLock::Acquire(const Directory& directory, const std::string& name, int wait_seconds, Waiting) {
  if (Status opened = file_.Open(directory, name, File::Mode::kOpenOrCreate); !opened.ok()) return opened;
  const std::string path = directory.PathOf(name);
  const HANDLE handle = reinterpret_cast<HANDLE>(file_.handle_);
  // A lock that waits cannot be bounded, so the run tries again and again,
  // soon at first and then at most every 50 ms, until the wait is over.
  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(wait_seconds) * 1000u;
  DWORD pause = 1;
  for (;;) {
    OVERLAPPED at{};
    if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, kLockedBytesLow,
                     kLockedBytesHigh, &at)) {
      return Status::Ok();
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
      (void)file_.Close();
      return Status::SystemError("cannot lock " + path, "system error " + std::to_string(error));
    }
    if (::GetTickCount64() >= deadline) {
      (void)file_.Close();
      return Status::SystemError("cannot lock " + path, "another run holds it", Status::Code::kBusy);
    }
    ::Sleep(pause);
    pause = pause * 2 > kLongestPauseMilliseconds ? kLongestPauseMilliseconds : pause * 2;
  }
}

}  // namespace zeb
