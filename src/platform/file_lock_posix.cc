#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_lock.h"

namespace zeb {
namespace {

// While a run waits for the lock, a timer interrupts the wait every so often
// to look at the clock; the handler only has to exist for that.
extern "C" void WakeUp(int) {}

constexpr long kTickMicroseconds = 100 * 1000;

double Now() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct flock FirstByte() {
  struct flock range;
  std::memset(&range, 0, sizeof range);
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 1;
  return range;
}

// Waits with `command` until the lock is held or the deadline passes. The
// timer ticks rather than firing once, so a tick that comes just before the
// wait begins only delays the next look at the clock.
Status WaitForLock(int fd, int command, double deadline, const std::string& path) {
  struct sigaction wake, old_action;
  std::memset(&wake, 0, sizeof wake);
  wake.sa_handler = WakeUp;
  sigemptyset(&wake.sa_mask);
  wake.sa_flags = 0;  // no SA_RESTART: the tick must end the wait
  ::sigaction(SIGALRM, &wake, &old_action);
  itimerval tick{{0, kTickMicroseconds}, {0, kTickMicroseconds}}, old_timer;
  ::setitimer(ITIMER_REAL, &tick, &old_timer);

  Status result = Status::Ok();
  for (;;) {
    struct flock range = FirstByte();
    if (::fcntl(fd, command, &range) == 0) break;
    if (errno != EINTR) {
      result = Status::SystemError("cannot lock " + path, std::strerror(errno));
      break;
    }
    if (Now() >= deadline) {
      result = Status::SystemError("cannot lock " + path, "another run holds it", Status::Code::kBusy);
      break;
    }
  }

  itimerval off{{0, 0}, {0, 0}};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &old_action, nullptr);
  ::setitimer(ITIMER_REAL, &old_timer, nullptr);
  return result;
}

}  // namespace

Status FileLock::Acquire(const std::string& path, int wait_seconds) {
  if (Status opened = file_.Open(path, File::Mode::kOpenOrCreate); !opened.ok()) return opened;
  const int fd = static_cast<int>(file_.handle_);
  // An open-file-description lock belongs to the open file, like flock(),
  // so it goes when the process ends however it ends; it is also the
  // record lock that Wine, Samba and NFS map theirs to. Kernels before 3.15
  // lack it, and there a classic record lock does the same for one process
  // that opens the file once.
  int try_command = F_OFD_SETLK, wait_command = F_OFD_SETLKW;
  for (;;) {
    struct flock range = FirstByte();
    if (::fcntl(fd, try_command, &range) == 0) return Status::Ok();
    if (errno == EINTR) continue;
    if (errno == EINVAL && try_command == F_OFD_SETLK) {
      try_command = F_SETLK;
      wait_command = F_SETLKW;
      continue;
    }
    if (errno != EAGAIN && errno != EACCES) {
      return Status::SystemError("cannot lock " + path, std::strerror(errno));
    }
    break;
  }
  const Status waited = WaitForLock(fd, wait_command, Now() + wait_seconds, path);
  if (!waited.ok()) (void)file_.Close();
  return waited;
}

}  // namespace zeb
