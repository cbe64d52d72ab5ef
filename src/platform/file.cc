#include "platform/file.h"

namespace zeb {

std::optional<std::string> ReadWholeFile(const std::string& path) {
  File file;
  if (!file.Open(path, File::Mode::kReadOnly).ok()) return std::nullopt;
  std::string bytes;
  // On the stack and not cleared first: a small file costs no allocation and
  // touches one page.
  char block[16 * 1024];
  for (;;) {
    const std::optional<std::size_t> got = file.ReadAt(bytes.size(), block, sizeof block);
    if (!got) return std::nullopt;
    bytes.append(block, *got);
    if (*got < sizeof block) return bytes;
  }
}

}  // namespace zeb
