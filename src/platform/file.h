#ifndef ZEB_PLATFORM_FILE_H_
#define ZEB_PLATFORM_FILE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/directory.h"
#include "base/status.h"

namespace zeb {

// What tells one file from every other while it exists: its device and
// inode (its volume and file index on Windows).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity& other) const { return device == other.device && file == other.file; }
};

// An open file read and written at explicit offsets, with no text
// translation and no buffering of its own. Move-only; closes on destruction.
// Files are named by a name in an open Directory.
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
    kOpenExisting,     // read and write; must exist; never through a final link
  };

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens `name` in `directory`, closing whatever this object held before.
  Status Open(const Directory& directory, const std::string& name, Mode mode);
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

  // The identity of the open file: what it is, whatever name led to it.
  Status Identity(FileIdentity* identity) const;

  // Forces written data to the disk.
  Status Sync();

  // Asks the system to start writing what has been written so far to the
  // disk, without waiting for it, so that a later Sync() of a long file has
  // less left to wait for. A hint: where the system has no such request it
  // does nothing, and nothing it does can fail.
  void StartWriteback();

  // Closes the file. A failure means that written data may not have
  // reached the disk (a network file system reports a failed write here).
  Status Close();

 private:
  friend class FileReplacement;  // adopts the handle of the file it creates
  friend class FileLock;         // locks a byte of its file

  static constexpr std::intptr_t kInvalidHandle = -1;
  std::intptr_t handle_ = kInvalidHandle;
};

// The whole of an existing regular file, or the failure.
Status ReadWholeFile(const Directory& directory, const std::string& name, std::string* bytes);

// Deletes `name` in `directory`; a missing file counts as deleted.
Status RemoveFile(const Directory& directory, const std::string& name);

// Puts `source` in place of `target`, both in `directory`, in one step: at
// every instant `target` names either its old file or the whole of `source`.
Status ReplaceFile(const Directory& directory, const std::string& source, const std::string& target);

// The identity of `name` in `directory` as it stands (a link as itself), or
// of the directory itself for an empty name; *found is false when nothing
// is there. Fails when it cannot be looked at for any other reason.
Status IdentityOf(const Directory& directory, const std::string& name, FileIdentity* identity, bool* found);

// Whether two names in one directory name the same entry on this system
// (on Windows, whatever the case of their ASCII letters).
bool SameName(std::string_view a, std::string_view b);

// Files that a run must never write over, known by what they are rather
// than by their paths: taken once, by the account the run is when it opens
// them, and asked later, perhaps by another account that could not look at
// them itself (a root run's files, from the directory of a graph that the
// run writes as the account controlling it).
class FileIdentities {
 public:
  // Adds `names` in `directory`: each by its identity where it exists, and
  // by its directory and name in any case, as a file made there later
  // would have its name. Fails when one cannot be looked at for a reason
  // other than not being there, so that nothing is decided on a guess.
  Status Add(const Directory& directory, std::initializer_list<const std::string*> names);

  // Adds a file known by its identity alone (one the run has open).
  void Add(const FileIdentity& identity) { files_.push_back(identity); }

  // Whether `name` in `directory` is one of them, by its identity or by its
  // directory and name. Fails when that cannot be told.
  Status Holds(const Directory& directory, const std::string& name, bool* held) const;

 private:
  std::vector<FileIdentity> files_;
  std::vector<std::pair<FileIdentity, std::string>> names_;  // directory, name
};

}  // namespace zeb

#endif  // ZEB_PLATFORM_FILE_H_
