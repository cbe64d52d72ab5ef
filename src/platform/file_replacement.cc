#include "platform/file_replacement.h"

namespace zeb {

Status FileReplacement::Write(std::string_view bytes) {
  Status written = file_.WriteAt(written_, bytes.data(), bytes.size());
  written_ += bytes.size();
  return written;
}

void FileReplacement::Abandon() {
  if (temporary_name_.empty()) return;
  (void)file_.Close();
  (void)RemoveFile(*directory_, temporary_name_);
  temporary_name_.clear();
}

}  // namespace zeb
