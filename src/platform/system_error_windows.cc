#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/system_error.h"

namespace zeb {
namespace {

Status::Code CodeOf(DWORD error) {
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return Status::Code::kNoSpace;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Status::Code::kNotFound;
  return Status::Code::kFailed;
}

}  // namespace

std::string SystemMessage(unsigned long error) {
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == '.' ||
                              message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) message = "system error " + std::to_string(error);
  return message;
}

Status OsError(const std::string& action, unsigned long error) {
  return Status::SystemError(action, SystemMessage(error), CodeOf(error));
}

Status OsError(const char* action, const std::string& path, unsigned long error) {
  return OsError(std::string(action) + " " + path, error);
}

}  // namespace zeb
