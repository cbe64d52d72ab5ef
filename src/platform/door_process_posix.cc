// The processes of a visit on Linux. The wrapper (the process the board
// started, often the session leader of the caller's terminal) forks a
// watcher, which does the visit's work:
//
//   wrapper ── watcher (its own process group, subreaper of all below)
//                ├── zeb NAME IN, later zeb NAME OUT (each in a session of its own)
//                └── the door (leader of its own process group)
//                      └── whatever the door starts
//
// The wrapper only passes on the hang-ups it is sent and waits for the
// watcher; the two hold the ends of a socket pair, so the watcher learns
// when the wrapper is gone, however it ended (killed outright included),
// and takes that for a hang-up. As the subreaper, the watcher becomes the
// parent of every process the door's processes leave behind when they end
// (double forks and new sessions included), so it can find them all as its
// own children and end them; a child's pid cannot be reused before its
// parent has reaped it, so nothing but the visit's own processes is ever
// signalled.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "platform/door_process.h"

extern char** environ;

namespace zeb {
namespace door_process {
namespace {

// The signals a door gets as the board gave them to the wrapper, but for
// SIGINT and SIGQUIT, which a board's shell without job control leaves
// ignored for what it starts in the background: the door gets them back.
constexpr int kDoorSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD};
// What the watcher and zeb never end by: the terminal's signals and a
// board's hang-up.
constexpr int kIgnoredByWatcher[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU};
// What zeb ignores (it has no terminal, so SIGTTIN and SIGTTOU never come).
constexpr int kIgnoredByZeb[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGPIPE};

// How long the watcher keeps killing what is left before it gives up on a
// process that will not go (one stuck in the kernel on a dead file server).
constexpr int kKillMilliseconds = 10000;
// Most of what zeb says on standard error that a report keeps.
constexpr std::size_t kMostSaid = 4096;

struct sigaction g_inherited_actions[NSIG];
sigset_t g_inherited_mask;
volatile sig_atomic_t g_hang_up = 0;  // the last hang-up the wrapper was sent
std::string g_argv0;

void OnHangUp(int signal) { g_hang_up = signal; }
void OnChild(int) {}

std::string Reason(int error) { return std::strerror(error); }

long long NowMilliseconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SetAction(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

// The exit status a shell gives for a wait status.
int StatusOf(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return 1;
}

// In a child before exec: the signals as the wrapper was given them.
void RestoreSignalsForDoor() {
  for (const int signal : kDoorSignals) {
    if (signal == SIGINT || signal == SIGQUIT) {
      SetAction(signal, SIG_DFL);
    } else {
      ::sigaction(signal, &g_inherited_actions[signal], nullptr);
    }
  }
  ::sigprocmask(SIG_SETMASK, &g_inherited_mask, nullptr);
}

bool WriteWhole(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// Every process as (pid, parent), from /proc; empty without it.
std::vector<std::pair<pid_t, pid_t>> Processes() {
  std::vector<std::pair<pid_t, pid_t>> processes;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return processes;
  while (const struct dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const std::string stat_path = std::string("/proc/") + entry->d_name + "/stat";
    const int stat_fd = ::open(stat_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (stat_fd < 0) continue;
    char buffer[512];
    const ssize_t got = ::read(stat_fd, buffer, sizeof buffer - 1);
    ::close(stat_fd);
    if (got <= 0) continue;
    buffer[got] = '\0';
    // pid (name) state ppid ...: the name may hold anything, so from its last ')'.
    const char* close = std::strrchr(buffer, ')');
    char state = 0;
    long parent = 0;
    if (close != nullptr && std::sscanf(close + 1, " %c %ld", &state, &parent) == 2) {
      processes.emplace_back(static_cast<pid_t>(pid), static_cast<pid_t>(parent));
    }
  }
  ::closedir(proc);
  return processes;
}

// The watcher's children, zombies included, from the kernel's list where it
// keeps one, else from /proc; nullopt without either.
std::optional<std::vector<pid_t>> Children() {
  const pid_t self = ::getpid();
  const std::string list = "/proc/self/task/" + std::to_string(self) + "/children";
  const int fd = ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<pid_t> children;
  if (fd < 0) {
    const std::vector<std::pair<pid_t, pid_t>> processes = Processes();
    if (processes.empty()) return std::nullopt;
    for (const auto& [pid, parent] : processes) {
      if (parent == self) children.push_back(pid);
    }
    return children;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  const char* at = text.c_str();
  while (*at != '\0') {
    char* end = nullptr;
    const long pid = std::strtol(at, &end, 10);
    if (end == at) break;
    if (pid > 0) children.push_back(static_cast<pid_t>(pid));
    at = end;
  }
  return children;
}

// Every descendant of the watcher, parents before their children.
std::vector<pid_t> Descendants() {
  const std::vector<std::pair<pid_t, pid_t>> processes = Processes();
  std::vector<pid_t> found = {::getpid()};
  for (std::size_t next = 0; next < found.size(); ++next) {
    for (const auto& [pid, parent] : processes) {
      if (parent == found[next]) found.push_back(pid);
    }
  }
  found.erase(found.begin());
  return found;
}

// The watcher: the visit from IN to OUT.
class Watcher {
 public:
  Watcher(int channel, const Door& door, VisitSteps& steps, int terminal, pid_t wrapper_group)
      : channel_(channel), door_(door), steps_(steps), terminal_(terminal), wrapper_group_(wrapper_group) {}

  void Run() {
    ::setpgid(0, 0);
    subreaper_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
    // Blocked, not only ignored: a hang-up sent to the door's group before
    // the door's process has given the door its own signals stays pending,
    // and ends it as soon as it has.
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : kIgnoredByWatcher) {
      SetAction(signal, SIG_IGN);
      sigaddset(&blocked, signal);
    }
    SetAction(SIGCHLD, OnChild);
    sigaddset(&blocked, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &blocked, &waiting_mask_);
    sigdelset(&waiting_mask_, SIGCHLD);
    for (const int signal : kIgnoredByWatcher) sigaddset(&waiting_mask_, signal);

    const bool opened = steps_.Open();
    ReadOrders(0);
    int status = 0;
    if (hang_up_ == 0) status = RunDoor();
    // The door's status, and whether the hang-up was passed on to it while
    // it ran (the wrapper then ends as the door did).
    WriteWhole(channel_, "S" + std::to_string(status) + (passed_on_ ? " 1" : " 0") + "\n");
    if (opened) steps_.Close();
  }

 private:
  // Reads what the wrapper said, waiting up to `milliseconds` (-1: for
  // ever) for it; a wrapper that is gone is a hang-up.
  void ReadOrders(int milliseconds) {
    if (wrapper_gone_) return;
    struct pollfd poll_fd {};
    poll_fd.fd = channel_;
    poll_fd.events = POLLIN;
    struct timespec limit {};
    limit.tv_sec = milliseconds / 1000;
    limit.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000;
    const int ready = ::ppoll(&poll_fd, 1, milliseconds < 0 ? nullptr : &limit, &waiting_mask_);
    if (ready <= 0 || poll_fd.revents == 0) return;
    char buffer[256];
    const ssize_t got = ::read(channel_, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
      wrapper_gone_ = true;
      if (hang_up_ == 0) hang_up_ = SIGHUP;
      return;
    }
    for (ssize_t i = 0; i < got; ++i) {
      const char c = buffer[i];
      if (c == '\n') {
        if (hang_up_ == 0 && order_.size() > 1 && order_[0] == 'H') hang_up_ = std::atoi(order_.c_str() + 1);
        order_.clear();
      } else if (order_.size() < 16) {
        order_ += c;
      }
    }
  }

  // Waits up to `milliseconds` for a child to end, then reaps every one that
  // has; the door's end is noted.
  void Reap(int milliseconds) {
    if (milliseconds > 0) {
      struct timespec limit {};
      limit.tv_sec = milliseconds / 1000;
      limit.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000;
      ::ppoll(nullptr, 0, &limit, &waiting_mask_);
    }
    for (;;) {
      int wait_status = 0;
      const pid_t pid = ::waitpid(-1, &wait_status, WNOHANG | WUNTRACED);
      if (pid <= 0) break;
      // A door stopped from the caller's keyboard has nobody to bring it
      // back (no shell of the caller's knows it): it goes on at once.
      if (WIFSTOPPED(wait_status)) {
        if (pid == door_pid_ && WSTOPSIG(wait_status) == SIGTSTP) ::kill(-door_pid_, SIGCONT);
        continue;
      }
      if (pid == door_pid_) {
        door_status_ = StatusOf(wait_status);
        door_pid_ = -1;
      }
    }
  }

  // What of the visit is still there. As the subreaper, the watcher's own
  // children: whatever was below them comes to it when they end, and a
  // child's pid is never another's before it is reaped. Where the system
  // has no subreaper (a user-mode emulator), every descendant /proc shows,
  // which misses what a double fork has already handed to init. Without
  // /proc, the door alone.
  std::vector<pid_t> Left() const {
    if (!subreaper_) {
      std::vector<pid_t> descendants = Descendants();
      if (!descendants.empty() || door_pid_ <= 0) return descendants;
    } else if (std::optional<std::vector<pid_t>> children = Children()) {
      return *children;
    }
    return door_pid_ > 0 ? std::vector<pid_t>{door_pid_} : std::vector<pid_t>();
  }

  // Starts the door and waits for its end or a hang-up, then ends
  // everything it left; the door's exit status.
  int RunDoor() {
    int failure[2];
    if (::pipe2(failure, O_CLOEXEC) != 0) {
      steps_.Report("cannot start the door " + door_.path + ": " + Reason(errno));
      return 126;
    }
    std::vector<char*> argv;
    for (const std::string& word : door_.arguments) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(failure[0]);
      ::setpgid(0, 0);
      // SIGTTOU is blocked here, so the terminal takes the new group.
      if (terminal_ >= 0) ::tcsetpgrp(terminal_, ::getpid());
      RestoreSignalsForDoor();
      ::execve(door_.path.c_str(), argv.data(), environ);
      int error = errno;
      if (error == ENOEXEC) {
        // A script without a "#!" line, which the shell runs itself.
        std::vector<char*> shell = {const_cast<char*>("sh"), const_cast<char*>(door_.path.c_str())};
        shell.insert(shell.end(), argv.begin() + 1, argv.end());
        ::execve("/bin/sh", shell.data(), environ);
        error = errno;
      }
      // Nothing is left to tell if this fails: the door's status says it.
      [[maybe_unused]] const ssize_t told = ::write(failure[1], &error, sizeof error);
      ::_exit(error == ENOENT ? 127 : 126);
    }
    ::close(failure[1]);
    if (pid < 0) {
      ::close(failure[0]);
      steps_.Report("cannot start the door " + door_.path + ": " + Reason(errno));
      return 126;
    }
    door_pid_ = pid;
    ::setpgid(pid, pid);
    if (terminal_ >= 0) ::tcsetpgrp(terminal_, pid);
    int error = 0;
    ssize_t got;
    do {
      got = ::read(failure[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(failure[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
      steps_.Report("cannot start the door " + door_.path + ": " + Reason(error));
    }

    while (door_pid_ > 0 && hang_up_ == 0) {
      ReadOrders(-1);
      Reap(0);
    }
    if (door_pid_ > 0) {
      // Still unreaped, so its group is still the door's.
      ::kill(-door_pid_, hang_up_);
      ::kill(-door_pid_, SIGCONT);
      passed_on_ = !wrapper_gone_;
    }
    EndLeftovers(hang_up_ != 0 ? hang_up_ : SIGHUP);
    if (terminal_ >= 0) ::tcsetpgrp(terminal_, wrapper_group_);
    return door_status_;
  }

  // Everything of the visit still running gets `signal`, then the grace to
  // end, then SIGKILL, until none is left.
  void EndLeftovers(int signal) {
    std::vector<pid_t> left = Left();
    if (left.empty()) return;
    // The door's group has it already. A process that comes to the watcher
    // during the grace (its parent ended) gets it too: it was out of the
    // door's group, or below a process that was.
    std::vector<pid_t> told;
    if (door_pid_ > 0) told.push_back(door_pid_);
    const long long grace_end = NowMilliseconds() + kGraceMilliseconds;
    for (;;) {
      for (const pid_t pid : left) {
        if (std::find(told.begin(), told.end(), pid) != told.end()) continue;
        ::kill(pid, signal);
        ::kill(pid, SIGCONT);
        told.push_back(pid);
      }
      Reap(0);
      left = Left();
      const long long now = NowMilliseconds();
      if (left.empty() || now >= grace_end) break;
      Reap(static_cast<int>(grace_end - now < 50 ? grace_end - now : 50));
      left = Left();
    }
    // A door that the hang-up did not end is killed: the wrapper then ends
    // by the hang-up, not as the door did.
    if (door_pid_ > 0) passed_on_ = false;
    const long long kill_end = NowMilliseconds() + kKillMilliseconds;
    while (!left.empty() && NowMilliseconds() < kill_end) {
      for (const pid_t pid : left) ::kill(pid, SIGKILL);
      Reap(20);
      left = Left();
    }
    if (!left.empty()) {
      std::string pids;
      for (const pid_t pid : left) pids += " " + std::to_string(pid);
      steps_.Report("processes of the visit did not end when killed:" + pids);
    }
  }

  int channel_;
  const Door& door_;
  VisitSteps& steps_;
  int terminal_;
  pid_t wrapper_group_;
  sigset_t waiting_mask_;
  bool subreaper_ = false;
  int hang_up_ = 0;
  bool passed_on_ = false;
  bool wrapper_gone_ = false;
  std::string order_;
  pid_t door_pid_ = -1;
  int door_status_ = 0;
};

// The terminal whose foreground the wrapper's group is, if any: the door's
// group takes it over while the door runs, as a shell gives it its jobs.
int ForegroundTerminal() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::isatty(fd) && ::tcgetpgrp(fd) == ::getpgrp()) return fd;
  }
  return -1;
}

int SignalOfStatus(int status) {
  switch (status) {
    case 128 + SIGHUP:
      return SIGHUP;
    case 128 + SIGINT:
      return SIGINT;
    case 128 + SIGTERM:
      return SIGTERM;
    default:
      return 0;
  }
}

}  // namespace

std::vector<CommandWord> OwnWords(int argc, char** argv, std::string* line) {
  line->clear();
  std::vector<CommandWord> words;
  for (int i = 0; i < argc; ++i) {
    CommandWord word;
    word.value = argv[i];
    words.push_back(std::move(word));
  }
  if (argc > 0) g_argv0 = argv[0];
  return words;
}

void HoldHangUps() {
  // A standard descriptor the board left closed is the null device, so that
  // nothing this program opens takes its number (the door gets it as the
  // null device too).
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null >= 0 && null != fd) ::close(null);
    }
  }
  ::sigprocmask(SIG_SETMASK, nullptr, &g_inherited_mask);
  for (const int signal : kDoorSignals) ::sigaction(signal, nullptr, &g_inherited_actions[signal]);
  for (const int signal : {SIGHUP, SIGINT, SIGTERM}) SetAction(signal, OnHangUp);
  SetAction(SIGPIPE, SIG_IGN);
}

VisitEnd RunVisit(const Door& door, VisitSteps& steps) {
  VisitEnd end;
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&held, signal);
  sigset_t waiting;
  ::sigprocmask(SIG_BLOCK, &held, &waiting);
  for (const int signal : {SIGHUP, SIGINT, SIGTERM}) sigdelset(&waiting, signal);
  // Hung up before anything was recorded: no door, no visit.
  if (g_hang_up != 0) {
    end.end_signal = g_hang_up;
    return end;
  }
  int channel[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
    steps.Report("cannot start the visit's watcher: " + Reason(errno));
    end.status = 126;
    return end;
  }
  const int terminal = ForegroundTerminal();
  const pid_t wrapper_group = ::getpgrp();
  const pid_t watcher = ::fork();
  if (watcher == 0) {
    ::close(channel[0]);
    Watcher(channel[1], door, steps, terminal, wrapper_group).Run();
    ::_exit(0);
  }
  ::close(channel[1]);
  if (watcher < 0) {
    ::close(channel[0]);
    steps.Report("cannot start the visit's watcher: " + Reason(errno));
    end.status = 126;
    return end;
  }

  // Passes each hang-up on, and takes the door's status, until the watcher
  // has closed its end: the visit is over.
  int told = 0;
  std::string reply;
  bool have_status = false;
  bool passed_on = false;
  int late = 0;  // a hang-up after the door had ended, while OUT runs
  for (;;) {
    if (g_hang_up != 0 && g_hang_up != told) {
      told = g_hang_up;
      if (have_status) late = told;
      WriteWhole(channel[0], "H" + std::to_string(told) + "\n");
    }
    struct pollfd poll_fd {};
    poll_fd.fd = channel[0];
    poll_fd.events = POLLIN;
    if (::ppoll(&poll_fd, 1, nullptr, &waiting) < 0) continue;
    char buffer[64];
    const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] == '\n') {
        if (reply.size() > 1 && reply[0] == 'S') {
          end.status = std::atoi(reply.c_str() + 1);
          passed_on = reply.size() > 2 && reply.back() == '1';
          have_status = true;
        }
        reply.clear();
      } else if (reply.size() < 16) {
        reply += buffer[i];
      }
    }
  }
  ::close(channel[0]);
  int wait_status = 0;
  while (::waitpid(watcher, &wait_status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(wait_status)) {
    steps.Report("the visit's watcher ended by signal " + std::to_string(WTERMSIG(wait_status)) +
                 (have_status ? "" : " before the door ended") + "; the visit may be left open");
  }
  // A hang-up the door got ends the wrapper as it ended the door; one that
  // came before the door or after it, by itself.
  if (late != 0) {
    end.end_signal = late;
  } else if (g_hang_up != 0 && !passed_on) {
    end.end_signal = g_hang_up;
  } else {
    end.end_signal = SignalOfStatus(end.status);
  }
  return end;
}

// The watcher is a fork of the wrapper: no run of this program is one.
std::optional<int> RunWatcher(const std::vector<CommandWord>&, VisitSteps&) { return std::nullopt; }

void EndBySignal(int signal) {
  SetAction(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

Status RunDetached(const Program& program, const std::vector<std::string>& arguments, Finished* finished) {
  *finished = Finished();
  std::vector<std::string> words = {program.path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return Status::SystemError("cannot open /dev/null", Reason(errno));
  int said[2];
  if (::pipe2(said, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(null);
    return Status::SystemError("cannot make a pipe", Reason(error));
  }
  const int directory = program.directory != nullptr ? static_cast<int>(program.directory->native_handle()) : -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    for (const int signal : kIgnoredByZeb) SetAction(signal, SIG_IGN);
    for (const int signal : {SIGTTIN, SIGTTOU, SIGCHLD}) SetAction(signal, SIG_DFL);
    ::sigprocmask(SIG_SETMASK, &g_inherited_mask, nullptr);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(said[1], 2);
    if (directory >= 0) {
      // A script run this way is read by its interpreter through
      // /dev/fd/N/NAME, so N must stay open across the exec.
      const int open_directory = ::fcntl(directory, F_DUPFD, 3);
      ::execveat(open_directory, program.name.c_str(), argv.data(), environ, 0);
      // A system without execveat (a user-mode emulator) reaches the same
      // directory through /proc.
      if (errno == ENOSYS) {
        const std::string through = "/proc/self/fd/" + std::to_string(open_directory) + "/" + program.name;
        ::execve(through.c_str(), argv.data(), environ);
      }
    } else {
      ::execve(program.path.c_str(), argv.data(), environ);
    }
    const std::string message = "cannot run it: " + Reason(errno) + "\n";
    [[maybe_unused]] const ssize_t told = ::write(2, message.data(), message.size());
    ::_exit(127);
  }
  const int fork_error = errno;
  ::close(null);
  ::close(said[1]);
  if (pid < 0) {
    ::close(said[0]);
    return Status::SystemError("cannot start it", Reason(fork_error));
  }
  char buffer[1024];
  for (;;) {
    const ssize_t got = ::read(said[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (finished->said.size() < kMostSaid) finished->said.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(said[0]);
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) return Status::SystemError("cannot wait for it", Reason(errno));
  }
  finished->status = StatusOf(wait_status);
  if (finished->said.size() > kMostSaid) finished->said.resize(kMostSaid);
  while (!finished->said.empty() && (finished->said.back() == '\n' || finished->said.back() == '\r')) {
    finished->said.pop_back();
  }
  return Status::Ok();
}

void ReportToSystemLog(const std::string& text) {
  ::openlog("zeb-door", 0, LOG_USER);
  ::syslog(LOG_WARNING, "%s", text.c_str());
  ::closelog();
}

bool StandardErrorIsFile() {
  struct stat info;
  return ::fstat(2, &info) == 0 && S_ISREG(info.st_mode);
}

void WriteStandardError(std::string_view text) { WriteWhole(2, std::string(text)); }

const char* LineEnd() { return "\n"; }

std::string OwnPath() {
  std::string path(4096, '\0');
  const ssize_t got = ::readlink("/proc/self/exe", &path[0], path.size());
  if (got > 0 && static_cast<std::size_t>(got) < path.size()) {
    path.resize(static_cast<std::size_t>(got));
    return path;
  }
  // Without /proc, the word the program was started by, unless the run is
  // root's: whoever started it chose that word.
  if (::geteuid() != 0 && g_argv0.find('/') != std::string::npos) return g_argv0;
  return std::string();
}

bool IsSuperuser() { return ::geteuid() == 0; }

bool IsProgram(const std::string& path) {
  struct stat info;
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

bool Exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

std::optional<std::vector<std::string>> PathDirectories() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::vector<std::string> directories;
  std::string rest = path;
  for (;;) {
    const std::size_t colon = rest.find(':');
    directories.push_back(rest.substr(0, colon));
    if (colon == std::string::npos) break;
    rest.erase(0, colon + 1);
  }
  return directories;
}

bool IsWholePath(std::string_view path) { return !path.empty() && path[0] == '/'; }

bool HasDirectory(std::string_view name) { return name.find('/') != std::string_view::npos; }

std::string InDirectory(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ProgramFileName(const std::string& name) { return name; }

}  // namespace door_process
}  // namespace zeb
