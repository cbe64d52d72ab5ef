#include "platform/file.h"

namespace zeb {

std::optional<std::string> ReadWholeFile(const std::string& path) {
  File file;
  if (!file.Open(path, File::Mode::kReadOnly).ok()) return std::nullopt;
  std::string bytes;
  std::string block(64 * 1024, '\0');
  for (;;) {
    const std::optional<std::size_t> got = file.ReadAt(bytes.size(), block.data(), block.size());
    if (!got) return std::nullopt;
    bytes.append(block, 0, *got);
    if (*got < block.size()) return bytes;
  }
}

}  // namespace zeb
