#include "platform/file.h"

namespace zeb {

// A handle has one owner: moving hands it over, and the last owner closes it.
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

Status ReadWholeFile(const Directory& directory, const std::string& name, std::string* bytes) {
  File file;
  if (Status opened = file.Open(directory, name, File::Mode::kReadOnly); !opened.ok()) return opened;
  bytes->clear();
  // On the stack and not cleared first: a small file costs no allocation and
  // touches one page.
  char block[16 * 1024];
  for (;;) {
    std::size_t got = 0;
    if (Status read = file.ReadAt(bytes->size(), block, sizeof block, &got); !read.ok()) return read;
    bytes->append(block, got);
    if (got < sizeof block) return Status::Ok();
  }
}

}  // namespace zeb
