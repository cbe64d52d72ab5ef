#include "platform/file_replacement.h"

namespace zeb {

Status FileReplacement::Write(std::string_view bytes) {
  Status written = file_.WriteAt(written_, bytes.data(), bytes.size());
  written_ += bytes.size();
  return written;
}

}  // namespace zeb
