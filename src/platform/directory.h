// The directory a run's files are reached from. It is opened once, and every
// file of the run is then opened, created, renamed and removed relative to
// it: whatever happens to the path's names afterwards (a directory on the way
// renamed, swapped for a link), the run keeps working in the directory that
// was opened, and checked, at first.
#ifndef ZEB_PLATFORM_DIRECTORY_H_
#define ZEB_PLATFORM_DIRECTORY_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"

namespace zeb {

// A file's path in two parts: the directory part, up to and including the
// last separator ("" for a name alone), and the name. `directory + name` is
// the path again, byte for byte.
struct PathParts {
  std::string directory;
  std::string name;
};
PathParts SplitPath(const std::string& path);

// How messages name the directory of a path's directory part: "/srv/bbs/"
// as /srv/bbs, "" as ".".
std::string ShownDirectory(const std::string& prefix);

class Directory {
 public:
  Directory() = default;
  ~Directory();
  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // Opens the directory that `prefix` names, a path's directory part as
  // SplitPath gives it ("" is the current directory), as the system finds it
  // for the account the run is.
  Status Open(const std::string& prefix);

  // Takes over `handle`, a directory the caller opened and checked, known to
  // messages as `prefix`.
  void Adopt(std::intptr_t handle, std::string prefix);

  bool is_open() const { return open_; }
  // The path of `name` in this directory, as messages show it.
  std::string PathOf(std::string_view name) const { return prefix_ + std::string(name); }
  // How messages name the directory itself.
  std::string Shown() const { return ShownDirectory(prefix_); }
  // The system's handle (a descriptor on POSIX systems; unused on Windows,
  // where files are reached by their paths).
  std::intptr_t native_handle() const { return handle_; }

 private:
  void Release();

  std::intptr_t handle_ = -1;
  bool open_ = false;
  std::string prefix_;
};

// Makes a completed rename in `directory` durable.
Status SyncDirectory(const Directory& directory);

}  // namespace zeb

#endif  // ZEB_PLATFORM_DIRECTORY_H_
