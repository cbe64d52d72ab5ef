#ifndef ZEB_PLATFORM_FILE_REPLACEMENT_H_
#define ZEB_PLATFORM_FILE_REPLACEMENT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/directory.h"
#include "platform/file.h"

namespace zeb {

// A new version of a file that others read while it changes (the graph):
// written to a temporary file beside it, which then takes the file's place
// in one step, so a reader sees the whole old file or the whole new one, and
// a run that dies or fails part of the way leaves the old one. A link at the
// file's name is replaced, never followed. An uncommitted temporary file is
// removed on destruction.
//
// Where the system can swap two names in one step, the replaced file stays
// behind as the next run's temporary file, so that rewriting the graph
// after every visit neither frees nor allocates disk blocks (on a file
// system that discards freed blocks, a fresh file and a plain rename cost a
// rewrite in place many times over). It is reused only when provably nobody
// has it open any more: a caller's board still sending the old screen keeps
// it whole.
class FileReplacement {
 public:
  FileReplacement();
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Opens the temporary file beside `name` in `directory`: the one left by
  // the last replacement when it is this process's user's own regular file
  // that nobody has open, otherwise a new one created exclusively. The new
  // contents keep the permission bits (0777 at most) of the regular file now
  // at the name when that file is this user's own, else get 0644 less the
  // umask: no set-id or sticky bit is ever carried over or set. Fails when
  // something other than a regular file or a link is at the name, and with
  // Status::Code::kNotOurs when the name belongs to another account in a
  // directory that does not let this one replace it (a sticky directory).
  Status Begin(const Directory& directory, const std::string& name);

  // Appends `bytes` to the new contents.
  Status Write(std::string_view bytes);

  // Puts the new contents in place of `path`. On failure the old file stays
  // and the temporary file is gone.
  Status Commit();

 private:
  // What one system's way of replacing keeps between Begin and Commit
  // (on POSIX systems, the reused file and the permissions to set).
  struct State;

  void Abandon();

  const Directory* directory_ = nullptr;
  std::string name_;
  std::string temporary_name_;
  File file_;
  std::uint64_t written_ = 0;
  std::unique_ptr<State> state_;
};

}  // namespace zeb

#endif  // ZEB_PLATFORM_FILE_REPLACEMENT_H_
