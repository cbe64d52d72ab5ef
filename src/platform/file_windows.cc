#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h names ReplaceFileA or ReplaceFileW "ReplaceFile".
#undef ReplaceFile

#include <string>

#include "platform/file.h"

namespace zeb {
namespace {

// How long a rename or delete keeps trying while another program (a virus
// scanner, a backup or indexing service) holds the file open for a moment.
constexpr int kBusyRetries = 40;
constexpr DWORD kBusyRetryMilliseconds = 50;

std::string SystemMessage(DWORD error) {
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == '.' ||
                              message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) message = "system error " + std::to_string(error);
  return message;
}

Status OsError(const char* action, const std::string& path, DWORD error) {
  return Status::Error(std::string(action) + " " + path + ": " + SystemMessage(error));
}

Status OsError(const char* action, DWORD error) { return Status::Error(std::string(action) + ": " + SystemMessage(error)); }

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED overlapped{};
  overlapped.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return overlapped;
}

// Whether `error` on `path` may be another program holding the file for a
// moment. A directory or a read-only file in the way is refused for good.
bool IsBusy(DWORD error, const std::string& path) {
  if (error == ERROR_SHARING_VIOLATION) return true;
  if (error != ERROR_ACCESS_DENIED) return false;
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES ||
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

// The largest piece one ReadFile or WriteFile call is given.
constexpr std::size_t kMaxChunk = 1u << 30;

}  // namespace

File::~File() { (void)Close(); }

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kInvalidHandle; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)Close();
    handle_ = other.handle_;
    other.handle_ = kInvalidHandle;
  }
  return *this;
}

Status File::Open(const std::string& path, Mode mode) {
  (void)Close();
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = OPEN_ALWAYS;
  switch (mode) {
    case Mode::kOpenOrCreate:
      break;
    case Mode::kCreateOwnerOnly:
    case Mode::kCreateOrTruncate:
      // Files take the access rules their directory hands down, so the two
      // create modes are the same here.
      disposition = CREATE_ALWAYS;
      break;
    case Mode::kReadOnly:
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
  }
  // Other programs may read, write, rename and delete the file while it is
  // open, as they may on POSIX systems.
  const HANDLE handle = ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return OsError("cannot open", path, ::GetLastError());
  // A directory opens only with FILE_FLAG_BACKUP_SEMANTICS, which is not
  // given; the check keeps a read-only open from ever yielding one.
  BY_HANDLE_FILE_INFORMATION info;
  if (mode == Mode::kReadOnly && ::GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(handle);
    return OsError("cannot open", path, ERROR_ACCESS_DENIED);  // what opening a directory gives elsewhere
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  return Status::Ok();
}

std::optional<std::size_t> File::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const DWORD want = static_cast<DWORD>(std::min(size - done, kMaxChunk));
    OVERLAPPED overlapped = At(offset + done);
    DWORD got = 0;
    if (!::ReadFile(Handle(handle_), out + done, want, &got, &overlapped)) {
      // Reading at or past the end reports an error rather than 0 bytes.
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return done > 0 ? std::optional<std::size_t>(done) : std::nullopt;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

Status File::WriteAt(std::uint64_t offset, const void* buffer, std::size_t size) {
  const auto* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const DWORD want = static_cast<DWORD>(std::min(size - done, kMaxChunk));
    OVERLAPPED overlapped = At(offset + done);
    DWORD put = 0;
    if (!::WriteFile(Handle(handle_), in + done, want, &put, &overlapped)) {
      return OsError("cannot write", ::GetLastError());
    }
    if (put == 0) return Status::Error("cannot write: no room");
    done += put;
  }
  return Status::Ok();
}

std::optional<std::uint64_t> File::Size() {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(Handle(handle_), &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

bool File::IsSameFile(const std::string& path) const {
  BY_HANDLE_FILE_INFORMATION mine, theirs;
  if (!::GetFileInformationByHandle(Handle(handle_), &mine)) return false;
  // No access rights are needed to read a file's identity.
  const HANDLE other = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  const BOOL got = ::GetFileInformationByHandle(other, &theirs);
  ::CloseHandle(other);
  return got && mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
         mine.nFileIndexHigh == theirs.nFileIndexHigh && mine.nFileIndexLow == theirs.nFileIndexLow;
}

Status File::Sync() {
  if (!::FlushFileBuffers(Handle(handle_))) return OsError("cannot sync", ::GetLastError());
  return Status::Ok();
}

Status File::Close() {
  if (handle_ == kInvalidHandle) return Status::Ok();
  const HANDLE handle = Handle(handle_);
  handle_ = kInvalidHandle;
  if (!::CloseHandle(handle)) return OsError("cannot close", ::GetLastError());
  return Status::Ok();
}

Status RemoveFile(const std::string& path) {
  for (int attempt = 0;; ++attempt) {
    if (::DeleteFileA(path.c_str())) return Status::Ok();
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Status::Ok();
    if (!IsBusy(error, path) || attempt == kBusyRetries) return OsError("cannot delete", path, error);
    ::Sleep(kBusyRetryMilliseconds);
  }
}

Status ReplaceFile(const std::string& source, const std::string& target) {
  for (int attempt = 0;; ++attempt) {
    // Within one volume this is a single rename that replaces the target.
    if (::MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return Status::Ok();
    }
    const DWORD error = ::GetLastError();
    const bool busy = IsBusy(error, source) && IsBusy(error, target);
    if (!busy || attempt == kBusyRetries) return OsError("cannot rename to", target, error);
    ::Sleep(kBusyRetryMilliseconds);
  }
}

Status SyncDirectoryOf(const std::string&) {
  // The file system journals the rename itself, and MOVEFILE_WRITE_THROUGH
  // has already waited for it; a directory cannot be flushed on its own.
  return Status::Ok();
}

}  // namespace zeb
