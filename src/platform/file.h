#ifndef ZEB_PLATFORM_FILE_H_
#define ZEB_PLATFORM_FILE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/status.h"

namespace zeb {

// An open file read and written at explicit offsets, with no text
// translation and no buffering of its own. Move-only; closes on destruction.
class File {
 public:
  enum class Mode {
    kOpenOrCreate,        // read and write; created owner-only if missing; a regular file only
    kCreateOwnerOnly,     // read and write; created owner-only or truncated
    kCreateOrTruncate,    // read and write; created with default permissions or truncated
    kReadOnly,            // read; must exist and be a regular file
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
  // bytes or the end of the file. Returns the count read (0 at the end), or
  // nullopt when the read fails.
  std::optional<std::size_t> ReadAt(std::uint64_t offset, void* buffer, std::size_t size);

  // Writes all `size` bytes at `offset`; a file shorter than `offset` grows
  // with zero bytes up to it.
  Status WriteAt(std::uint64_t offset, const void* buffer, std::size_t size);

  std::optional<std::uint64_t> Size();

  // Whether `path` names the very file this object has open (through any
  // link or spelling). False when `path` names nothing.
  bool IsSameFile(const std::string& path) const;

  // Forces written data to the disk.
  Status Sync();

  Status Close();

 private:
  static constexpr std::intptr_t kInvalidHandle = -1;
  std::intptr_t handle_ = kInvalidHandle;
  // A kCreateOrTruncate file whose old contents are still there, for an
  // implementation that truncates at the first use rather than at Open.
  bool truncation_pending_ = false;
};

// The whole of an existing file that is not a directory, or nullopt when it
// cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Deletes `path`; a missing file counts as deleted.
Status RemoveFile(const std::string& path);

// Puts `source` in place of `target` in one step: at every instant `target`
// names either its old file or the whole of `source`.
Status ReplaceFile(const std::string& source, const std::string& target);

// Makes a completed ReplaceFile of a file in `file_path`'s directory durable.
Status SyncDirectoryOf(const std::string& file_path);

}  // namespace zeb

#endif  // ZEB_PLATFORM_FILE_H_
