#ifndef ZEB_PLATFORM_FILE_H_
#define ZEB_PLATFORM_FILE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace zeb {

// An open file read and written at explicit offsets, with no text
// translation and no buffering of its own. Move-only; closes on destruction.
//
// The board's directory may be writable by an account that a broken door
// runs as, so nothing here writes through a link planted at a file's own
// name, and no mode opens anything but a regular file: a device, a pipe or a
// directory at the path is refused before it is opened.
class File {
 public:
  enum class Mode {
    kOpenOrCreate,     // read and write; created owner-only if missing; never through a final link
    kCreateExclusive,  // read and write; created owner-only, and fails if anything is at the path
    kReadOnly,         // read; must exist (a link to a regular file is followed)
  };

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens `path`, closing whatever this object held before.
  Status Open(const std::string& path, Mode mode);
  bool is_open() const { return handle_ != kInvalidHandle; }

  // Reads up to `size` bytes at `offset`, retrying short reads until `size`
  // bytes or the end of the file, and sets *got to the count read (0 at the
  // end). A read that fails is an error (kReadFailed) even when some bytes
  // came first: the caller must not take it for the end of the file.
  Status ReadAt(std::uint64_t offset, void* buffer, std::size_t size, std::size_t* got);

  // Writes all `size` bytes at `offset`; a file shorter than `offset` grows
  // with zero bytes up to it.
  Status WriteAt(std::uint64_t offset, const void* buffer, std::size_t size);

  std::optional<std::uint64_t> Size();

  // Forces written data to the disk.
  Status Sync();

  // Asks the system to start writing what has been written so far to the
  // disk, without waiting for it, so that a later Sync() of a long file has
  // less left to wait for. A hint: where the system has no such request it
  // does nothing, and nothing it does can fail.
  void StartWriteback();

  Status Close();

 private:
  friend class FileReplacement;  // adopts the handle of the file it creates
  friend class FileLock;         // locks a byte of its file

  static constexpr std::intptr_t kInvalidHandle = -1;
  std::intptr_t handle_ = kInvalidHandle;
};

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
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Opens the temporary file: the one left by the last replacement when it is
  // this process's user's own regular file that nobody has open, otherwise a
  // new one created exclusively. The new contents get the permissions of the
  // regular file now at `path`, or 0644 less the umask. Fails when something
  // other than a regular file or a link is at `path`.
  Status Begin(const std::string& path);

  // Appends `bytes` to the new contents.
  Status Write(std::string_view bytes);

  // Puts the new contents in place of `path`. On failure the old file stays
  // and the temporary file is gone.
  Status Commit();

 private:
  void Abandon();

  std::string path_;
  std::string temporary_path_;
  File file_;
  std::uint64_t written_ = 0;
  bool reused_ = false;           // the temporary file is a replaced one, with old contents
  std::uint64_t reused_size_ = 0;  // its length when it was taken over
  std::uint32_t reused_permissions_ = 0;
  bool keep_permissions_ = false;  // set the permissions below on the new contents
  std::uint32_t permissions_ = 0;
};

// The whole of an existing regular file, or the failure.
Status ReadWholeFile(const std::string& path, std::string* bytes);

// Deletes `path`; a missing file counts as deleted.
Status RemoveFile(const std::string& path);

// Puts `source` in place of `target` in one step: at every instant `target`
// names either its old file or the whole of `source`.
Status ReplaceFile(const std::string& source, const std::string& target);

// Makes a completed ReplaceFile of a file in `file_path`'s directory durable.
Status SyncDirectoryOf(const std::string& file_path);

// The directory part of `file_path` ("." when it has none).
std::string DirectoryOf(const std::string& file_path);

// Whether `path` names the same file as one of `others`, each as it stands
// (a link counts as itself, not as what it leads to). False when `path`
// names nothing; a path of `others` that names nothing matches nothing.
bool SameFileAsAny(const std::string& path, std::initializer_list<const std::string*> others);

}  // namespace zeb

#endif  // ZEB_PLATFORM_FILE_H_
