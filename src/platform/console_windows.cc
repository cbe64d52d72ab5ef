#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h names WriteConsoleA or WriteConsoleW "WriteConsole".
#undef WriteConsole

#include "platform/console.h"

namespace zeb {
namespace {

// WriteFile on the standard handle, not the C runtime's streams: those would
// turn each "\n" into "\r\n".
bool WriteAll(DWORD which, std::string_view text) {
  const HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return text.empty();
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const DWORD chunk = left > 0x10000 ? 0x10000 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    left -= written;
  }
  return true;
}

}  // namespace

void WriteConsole(std::string_view text) { (void)WriteAll(STD_ERROR_HANDLE, text); }

bool WriteStandardOutput(std::string_view text) { return WriteAll(STD_OUTPUT_HANDLE, text); }

}  // namespace zeb
