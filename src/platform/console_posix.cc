#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace zeb {

namespace {

bool WriteAll(int fd, std::string_view text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

void WriteConsole(std::string_view text) { (void)WriteAll(STDERR_FILENO, text); }

bool WriteStandardOutput(std::string_view text) { return WriteAll(STDOUT_FILENO, text); }

}  // namespace zeb
