#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h names ReplaceFileA or ReplaceFileW "ReplaceFile".
#undef ReplaceFile

#include "platform/file_replacement.h"

#include <cstdint>
#include <string>

#include "platform/system_error.h"

namespace zeb {
namespace {

// Copies the whole of `source` over the contents of `target`, in place.
Status RewriteInPlace(const Directory& directory, const std::string& source_name, const std::string& target) {
  File from;
  if (Status opened = from.Open(directory, source_name, File::Mode::kReadOnly); !opened.ok()) return opened;
  const HANDLE to = ::CreateFileA(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (to == INVALID_HANDLE_VALUE) return OsError("cannot open", target, ::GetLastError());
  Status result = Status::Ok();
  char block[64 * 1024];
  std::uint64_t offset = 0;
  for (;;) {
    std::size_t got = 0;
    result = from.ReadAt(offset, block, sizeof block, &got);
    if (!result.ok() || got == 0) break;
    DWORD put = 0;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    if (!::WriteFile(to, block, static_cast<DWORD>(got), &put, &at) || put != got) {
      result = OsError("cannot write", target, ::GetLastError());
      break;
    }
    offset += got;
  }
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(offset);
  if (result.ok() && (!::SetFilePointerEx(to, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(to))) {
    result = OsError("cannot cut", target, ::GetLastError());
  }
  if (!::CloseHandle(to) && result.ok()) result = OsError("cannot close", target, ::GetLastError());
  return result;
}

}  // namespace

// A new file under a name of its own, renamed over the old one: nothing is
// kept between Begin and Commit beyond what every system keeps.
struct FileReplacement::State {};

FileReplacement::FileReplacement() = default;

FileReplacement::~FileReplacement() { Abandon(); }

void FileReplacement::Abandon() {
  if (temporary_name_.empty()) return;
  (void)file_.Close();
  (void)RemoveFile(*directory_, temporary_name_);
  temporary_name_.clear();
}

// Every replacement here is under a name of its own: the system has no way
// to swap two names, so no spare is ever kept.
Status FileReplacement::Begin(const Directory& directory, const std::string& name, Spare) {
  Abandon();
  directory_ = &directory;
  name_ = name;
  written_ = 0;
  const std::string path = directory.PathOf(name);
  if (name.empty()) return Status::SystemError("cannot create " + path, "the path names a directory, not a file");
  // Only an ordinary file (or a link, which is replaced) may be in the way;
  // a device name such as NUL or COM1 never is.
  const HANDLE existing = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info;
    const bool ordinary = ::GetFileType(existing) == FILE_TYPE_DISK && ::GetFileInformationByHandle(existing, &info) &&
                          (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    ::CloseHandle(existing);
    if (!ordinary) return Status::SystemError("cannot create " + path, "not a regular file");
  }
  const std::string stem = name + ".zeb" + std::to_string(::GetCurrentProcessId());
  // The ANSI calls take no longer path; a longer one would be cut short.
  if (directory.PathOf(stem).size() + 4 >= MAX_PATH) return Status::SystemError("cannot create " + path, "the name is too long");
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
    Status created = file_.Open(directory, candidate, File::Mode::kCreateExclusive);
    if (created.ok()) {
      temporary_name_ = candidate;
      return Status::Ok();
    }
    // A name already taken (by a killed run's leftover) moves on to the next.
    if (::GetFileAttributesA(directory.PathOf(candidate).c_str()) == INVALID_FILE_ATTRIBUTES) return created;
  }
  return Status::Error("cannot create a temporary file beside " + path + ": every name is taken");
}

Status FileReplacement::Commit() {
  if (Status closed = file_.Close(); !closed.ok()) {
    Abandon();
    return closed;
  }
  const std::string path = directory_->PathOf(name_);
  Status replaced = ReplaceFile(*directory_, temporary_name_, name_);
  // A board that keeps the graph open without letting it be replaced still
  // gets the new screen, written over the old one in place.
  if (replaced.code() == Status::Code::kBusy) replaced = RewriteInPlace(*directory_, temporary_name_, path);
  else if (replaced.ok()) temporary_name_.clear();
  Abandon();
  return replaced;
}

}  // namespace zeb
