#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <vector>

#include "platform/environment.h"

namespace zeb {

std::optional<std::string> GetEnvironment(const char* name) {
  std::vector<char> buffer(256);
  for (;;) {
    // A set but empty variable also yields 0; only the error code tells the
    // two apart, and the call does not clear it on success.
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableA(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(length);  // the size needed, terminating NUL included
  }
}

}  // namespace zeb
