#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "platform/file_lock.h"

namespace zeb {
namespace {

// Every run locks the same range; the lock file's contents are never used.
constexpr DWORD kLockedBytesLow = 1;
constexpr DWORD kLockedBytesHigh = 0;

std::string ErrorText(DWORD error) { return "system error " + std::to_string(error); }

}  // namespace

FileLock::~FileLock() {
  // Closing the last handle releases the lock, as does the end of the process.
  if (handle_ != kInvalidHandle) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Status FileLock::Acquire(const std::string& path) {
  const HANDLE handle =
      ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return Status::Error("cannot open lock file " + path + ": " + ErrorText(::GetLastError()));
  }
  // Without LOCKFILE_FAIL_IMMEDIATELY the call waits until the range is free.
  OVERLAPPED at{};
  if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, kLockedBytesLow, kLockedBytesHigh, &at)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    return Status::Error("cannot lock " + path + ": " + ErrorText(error));
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  return Status::Ok();
}

}  // namespace zeb
