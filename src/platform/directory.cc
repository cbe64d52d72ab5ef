#include "platform/directory.h"

#include <utility>

namespace zeb {

// A handle has one owner: moving hands it over, and the last owner closes it.
Directory::~Directory() { Release(); }

Directory::Directory(Directory&& other) noexcept
    : handle_(other.handle_), open_(other.open_), prefix_(std::move(other.prefix_)) {
  other.handle_ = -1;
  other.open_ = false;
}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = other.handle_;
    open_ = other.open_;
    prefix_ = std::move(other.prefix_);
    other.handle_ = -1;
    other.open_ = false;
  }
  return *this;
}

void Directory::Adopt(std::intptr_t handle, std::string prefix) {
  Release();
  handle_ = handle;
  open_ = true;
  prefix_ = std::move(prefix);
}

std::string ShownDirectory(const std::string& prefix) {
  if (prefix.empty()) return ".";
  // "/srv/bbs/" is shown as /srv/bbs; the root directory and a drive's
  // current directory ("C:") as they are.
  const char last = prefix.back();
  if (prefix.size() > 1 && (last == '/' || last == '\\') && prefix[prefix.size() - 2] != ':') {
    return prefix.substr(0, prefix.size() - 1);
  }
  return prefix;
}

}  // namespace zeb
