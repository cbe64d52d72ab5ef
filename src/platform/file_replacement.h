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
// Any number of runs may replace the same file at once, and none of them
// waits for another: each writes a file that no other run writes, and the
// last to commit wins. Every reader reads one run's whole file. No writer
// waits on a lock or a lease, so a hung or stopped run (a node stopped in
// the middle of a visit, a reader that keeps the file open) never holds up
// another; the one a stopped run would have written is simply never put in
// place.
//
// With Spare::kKeep, where the system can swap two names in one step, the
// replaced file stays behind as a hidden spare (".NAME.zeb-spare") for the
// next run to write over, so that rewriting the graph after every visit
// neither frees nor allocates disk blocks (on a file system that discards
// freed blocks, a fresh file and a plain rename cost a rewrite in place many
// times over). The spare is one run's at a time: a run writes it only while
// it holds the spare's lock, taken without waiting and kept until the spare
// has changed places with the file, and only once it has found that the file
// it locked is still the one at the spare's name and that nobody else has it
// open (a board still sending the old screen keeps it whole). A run that
// cannot have it on those terms writes a file of its own instead. The
// spare's name is only ever created exclusively, and only the holder of its
// lock ever removes a spare.
//
// With Spare::kNone nothing is kept: each run's file has a name of its own
// until it is renamed over the file's, and a run that commits or fails
// leaves nothing beside it (a web directory holds only what is put there).
class FileReplacement {
 public:
  enum class Spare {
    kKeep,  // a file rewritten many times a day, as the board's graph is
    kNone,  // every other file: a new one each time, nothing kept beside it
  };

  FileReplacement();
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Opens the temporary file beside `name` in `directory`: with
  // Spare::kKeep the spare when this run can have it (see above), otherwise
  // a new one created exclusively under a name of this run's own. The new
  // contents keep the permission bits (0777 at most) of the regular file now
  // at the name when that file is this user's own, else get 0644 less the
  // umask: no set-id or sticky bit is ever carried over or set. Fails when
  // something other than a regular file or a link is at the name, and with
  // Status::Code::kNotOurs when the name belongs to another account in a
  // directory that does not let this one replace it (a sticky directory).
  Status Begin(const Directory& directory, const std::string& name, Spare spare);

  // Appends `bytes` to the new contents.
  Status Write(std::string_view bytes);

  // Puts the new contents in place of `path`. On failure the old file stays
  // and the temporary file is gone.
  Status Commit();

 private:
  // What one system's way of replacing keeps between Begin and Commit
  // (on POSIX systems, the spare's lock, the reused file and the
  // permissions to set).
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
