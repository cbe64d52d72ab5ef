#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h names ReplaceFileA or ReplaceFileW "ReplaceFile".
#undef ReplaceFile

#include <string>

#include "base/c_text.h"
#include "platform/file.h"
#include "platform/system_error.h"

namespace zeb {
namespace {

// How long a rename or delete keeps trying while another program (a virus
// scanner, a backup or indexing service) holds the file open for a moment.
constexpr int kBusyRetries = 40;
constexpr DWORD kBusyRetryMilliseconds = 50;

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

// Whether an open handle is an ordinary file: not a directory, a link, a
// device or a pipe.
bool IsRegular(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info)) return false;
  return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

Status File::Open(const Directory& directory, const std::string& name, Mode mode) {
  (void)Close();
  const std::string path = directory.PathOf(name);
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = OPEN_ALWAYS;
  // A link at the file's own name is opened as itself, and then refused.
  DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  switch (mode) {
    case Mode::kOpenOrCreate:
      break;
    case Mode::kCreateExclusive:
      disposition = CREATE_NEW;
      break;
    case Mode::kOpenExisting:
      disposition = OPEN_EXISTING;
      break;
    case Mode::kReadOnly:
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      flags = FILE_ATTRIBUTE_NORMAL;
      break;
  }
  // Other programs may read, write, rename and delete the file while it is
  // open, as they may on POSIX systems.
  const HANDLE handle = ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return OsError("cannot open", path, ::GetLastError());
  // A directory opens only with FILE_FLAG_BACKUP_SEMANTICS, which is not
  // given; a device (CON, NUL, a serial port) or a pipe would.
  if (!IsRegular(handle)) {
    BY_HANDLE_FILE_INFORMATION info;
    const bool link = ::GetFileInformationByHandle(handle, &info) &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    ::CloseHandle(handle);
    return Status::SystemError("cannot open " + path, link ? "a link, not a regular file" : "not a regular file");
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  return Status::Ok();
}

Status File::ReadAt(std::uint64_t offset, void* buffer, std::size_t size, std::size_t* got) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  *got = 0;
  while (done < size) {
    const DWORD want = static_cast<DWORD>(std::min(size - done, kMaxChunk));
    OVERLAPPED overlapped = At(offset + done);
    DWORD part = 0;
    if (!::ReadFile(Handle(handle_), out + done, want, &part, &overlapped)) {
      // Reading at or past the end reports an error rather than 0 bytes.
      const DWORD error = ::GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      return Status::SystemError("cannot read", SystemMessage(error), Status::Code::kReadFailed);
    }
    if (part == 0) break;
    done += part;
  }
  *got = done;
  return Status::Ok();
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

Status File::Identity(FileIdentity* identity) const {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(Handle(handle_), &info)) return OsError("cannot look at an open file", ::GetLastError());
  identity->device = info.dwVolumeSerialNumber;
  identity->file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return Status::Ok();
}

Status File::Sync() {
  if (!::FlushFileBuffers(Handle(handle_))) return OsError("cannot sync", ::GetLastError());
  return Status::Ok();
}

// FlushFileBuffers is the only request to write a file out, and it waits.
void File::StartWriteback() {}

Status File::Close() {
  if (handle_ == kInvalidHandle) return Status::Ok();
  const HANDLE handle = Handle(handle_);
  handle_ = kInvalidHandle;
  if (!::CloseHandle(handle)) return OsError("cannot close", ::GetLastError());
  return Status::Ok();
}

Status RemoveFile(const Directory& directory, const std::string& name) {
  const std::string path = directory.PathOf(name);
  for (int attempt = 0;; ++attempt) {
    if (::DeleteFileA(path.c_str())) return Status::Ok();
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Status::Ok();
    if (!IsBusy(error, path) || attempt == kBusyRetries) return OsError("cannot delete", path, error);
    ::Sleep(kBusyRetryMilliseconds);
  }
}

namespace {

Status ReplacePath(const std::string& source, const std::string& target) {
  for (int attempt = 0;; ++attempt) {
    // Within one volume this is a single rename that replaces the target.
    if (::MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return Status::Ok();
    }
    const DWORD error = ::GetLastError();
    const bool busy = IsBusy(error, source) && IsBusy(error, target);
    if (!busy) return OsError("cannot rename to", target, error);
    if (attempt == kBusyRetries) {
      return Status::Error("cannot rename to " + target + ": " + SystemMessage(error), Status::Code::kBusy);
    }
    ::Sleep(kBusyRetryMilliseconds);
  }
}

// The identity of the file `path` names as it stands (a link as itself):
// *found is false when nothing is there.
Status IdentityOfPath(const std::string& path, BY_HANDLE_FILE_INFORMATION* info, bool* found) {
  *found = false;
  // No access rights are needed to read a file's identity.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
  const HANDLE handle = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // No file can have a name the system refuses.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
        error == ERROR_FILENAME_EXCED_RANGE) {
      return Status::Ok();
    }
    return OsError("cannot look at", path, error);
  }
  const BOOL got = ::GetFileInformationByHandle(handle, info);
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  if (!got) return OsError("cannot look at", path, error);
  *found = true;
  return Status::Ok();
}

}  // namespace

Status ReplaceFile(const Directory& directory, const std::string& source, const std::string& target) {
  return ReplacePath(directory.PathOf(source), directory.PathOf(target));
}

Status IdentityOf(const Directory& directory, const std::string& name, FileIdentity* identity, bool* found) {
  BY_HANDLE_FILE_INFORMATION info;
  const std::string path = name.empty() ? (directory.PathOf("").empty() ? std::string(".") : directory.PathOf(""))
                                        : directory.PathOf(name);
  if (Status looked = IdentityOfPath(path, &info, found); !looked.ok() || !*found) return looked;
  identity->device = info.dwVolumeSerialNumber;
  identity->file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return Status::Ok();
}

bool SameName(std::string_view a, std::string_view b) { return EqualsIgnoringAsciiCase(a, b); }

}  // namespace zeb
