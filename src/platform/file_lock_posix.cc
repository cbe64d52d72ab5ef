#include <fcntl.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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

// Whether the lock file lies on a file system that passes its locks to
// another machine (NFS, SMB, a cluster or user-space file system). There a
// waiting lock request is a request held at the server: cancelling it when
// the wait is over can race with the server granting it and leave the lock
// held by nobody, and some clients wait for it in the kernel where no timer
// can end the wait. So on those the run never leaves a request waiting: it
// tries, and sleeps between tries.
bool LocksGoToAServer(int fd) {
  struct statfs info;
  if (::fstatfs(fd, &info) != 0) return false;
  switch (static_cast<std::uint32_t>(info.f_type)) {
    case 0x6969u:      // NFS
    case 0x517Bu:      // SMB
    case 0xFF534D42u:  // CIFS
    case 0xFE534D42u:  // SMB2
    case 0x65735546u:  // FUSE
    case 0x01021997u:  // 9P
    case 0x00C36400u:  // Ceph
    case 0x5346414Fu:  // AFS
    case 0x01161970u:  // GFS2
    case 0x7461636Fu:  // OCFS2
      return true;
    default:
      return false;
  }
}

// The shortest and the longest pause between two tries.
constexpr double kFirstPauseSeconds = 0.001;
constexpr double kLongestPauseSeconds = 0.05;

// Tries the lock with `command` (which never waits) until it is held or the
// deadline passes, pausing between tries: 1 ms at first, growing to 50 ms,
// each pause drawn between half and the whole of its length, so that nodes
// that found the lock taken at the same moment do not all try again at the
// same moment.
Status TryForLock(int fd, int command, double deadline, const std::string& path) {
  std::uint64_t seed = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u ^
                       static_cast<std::uint64_t>(Now() * 1e9);
  double pause = kFirstPauseSeconds;
  for (;;) {
    struct flock range = FirstByte();
    if (::fcntl(fd, command, &range) == 0) return Status::Ok();
    if (errno != EINTR && errno != EAGAIN && errno != EACCES) {
      return Status::SystemError("cannot lock " + path, std::strerror(errno));
    }
    const double now = Now();
    if (now >= deadline) return Status::SystemError("cannot lock " + path, "another run holds it", Status::Code::kBusy);
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    const double share = 0.5 + 0.5 * static_cast<double>(seed >> 11) / static_cast<double>(1ull << 53);
    const double sleep = std::min(pause * share, deadline - now);
    timespec wait{static_cast<time_t>(sleep), static_cast<long>((sleep - static_cast<double>(static_cast<time_t>(sleep))) * 1e9)};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
    pause = std::min(pause * 2, kLongestPauseSeconds);
  }
}

}  // namespace

Status FileLock::Acquire(const Directory& directory, const std::string& name, int wait_seconds, Waiting waiting) {
  if (Status opened = file_.Open(directory, name, File::Mode::kOpenOrCreate); !opened.ok()) return opened;
  const std::string path = directory.PathOf(name);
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
  // On a local file system the kernel hands the lock to a waiting run the
  // moment it is released, which no schedule of tries can match.
  const double deadline = Now() + wait_seconds;
  const bool by_trying = waiting == Waiting::kByTrying || LocksGoToAServer(fd);
  const Status waited = by_trying ? TryForLock(fd, try_command, deadline, path)
                                             : WaitForLock(fd, wait_command, deadline, path);
  if (!waited.ok()) (void)file_.Close();
  return waited;
}

}  // namespace zeb
