#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

namespace zeb {
namespace {

Status::Code CodeOf(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Status::Code::kNoSpace;
    case ENOENT:
    case ENOTDIR:
      return Status::Code::kNotFound;
    default:
      return Status::Code::kFailed;
  }
}

}  // namespace

std::string SystemMessage(unsigned long error) { return std::strerror(static_cast<int>(error)); }

Status OsError(const std::string& action, unsigned long error) {
  return Status::SystemError(action, SystemMessage(error), CodeOf(static_cast<int>(error)));
}

Status OsError(const char* action, const std::string& path, unsigned long error) {
  return OsError(std::string(action) + " " + path, error);
}

}  // namespace zeb
