"""Visits through zeb-door the way a board makes them, for the wrapper's
tests: a board of its own for each visit, a zeb that notes its calls, the
wrapper as the session leader of a pseudo-terminal whose other end is the
caller's connection, and a look at what the visit left running.

Every process of a visit has ZEB_TEST_VISIT=<its board's directory> in its
environment (the wrapper hands its environment down to zeb and the door),
which is how the processes it left behind are found, whatever became of
their parents, groups and sessions.
"""
import errno
import fcntl
import os
import pty
import shlex
import signal
import struct
import tempfile
import time

NAME = "Star Traders"
# What a wait for one moment of a visit (the wrapper started, the door
# running, a zeb waiting for the lock) may take, on a loaded machine.
TIMEOUT = 10.0
MARK = "ZEB_TEST_VISIT"


class Programs:
    """The programs under test, from a test's words: ZEB_BINARY ZEB_DOOR_BINARY
    [MORE...] [--emulator PROGRAM ARGS...]. The emulator runs programs built
    for another architecture; `words` are the test's own words after those two."""

    def __init__(self, argv):
        emulator = []
        if "--emulator" in argv:
            at = argv.index("--emulator")
            argv, emulator = argv[:at], argv[at + 1:]
        self.zeb = os.path.abspath(argv[1])
        self.wrapper = os.path.abspath(argv[2])
        for path in (self.zeb, self.wrapper):
            if not os.access(path, os.X_OK):
                raise SystemExit("no program %s to test" % path)
        self.emulator = emulator
        self.words = argv[3:]
        # The command line of a running zeb begins with these words.
        self.zeb_command = [word.encode() for word in emulator] + [self.zeb.encode()]


def wait_for(condition, timeout=TIMEOUT, step=0.001, poll=None):
    """condition()'s first true value within `timeout` seconds, or None."""
    deadline = time.monotonic() + timeout
    while True:
        if poll:
            poll()
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            return None
        time.sleep(step)


def cmdline(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().split(b"\0")[:-1]
    except OSError:
        return None


def environ(pid):
    try:
        with open("/proc/%d/environ" % pid, "rb") as f:
            return f.read().split(b"\0")
    except OSError:
        return []


def state(pid):
    """A process's state letter, or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return None


def running(pid):
    return state(pid) not in (None, "Z")


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except FileNotFoundError:
        pass
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return found


def processes():
    """One look at every process: {pid: its environment}."""
    return {int(entry): environ(int(entry)) for entry in os.listdir("/proc") if entry.isdigit()}


def marked(mark, scan=None):
    """The running processes (zombies left out) whose environment holds
    `mark` (bytes), in `scan` (from processes()) or as they are now."""
    return [pid for pid, words in (scan if scan is not None else processes()).items()
            if mark in words and running(pid)]


class Board:
    """A board of its own for one visit: settings, a zeb that notes its calls
    ("ACTION PID" a line), a door that notes its pid and waits for a go file."""

    def __init__(self, root, programs, zeb_program=None):
        self.programs = programs
        self.dir = tempfile.mkdtemp(dir=root)
        self.log = os.path.join(self.dir, "ZEB.CFL")
        self.lock_path = os.path.join(self.dir, "ZEB.CFK")
        self.calls_path = os.path.join(self.dir, "calls")
        self.pid_path = os.path.join(self.dir, "door.pid")
        self.go_path = os.path.join(self.dir, "go")
        with open(os.path.join(self.dir, "ZEB.CF"), "w") as f:
            f.write(os.path.join(self.dir, "graph.ans") + "\n20\nM\n~\n^\n~\n~\n~\n~\n~\n~\n")
        self.shim = self.script("zeb", '#!/bin/sh\necho "$2 $$" >> "$ZEB_TEST_CALLS"\nexec %s"$ZEB_TEST_REAL" "$@"\n'
                                % "".join(shlex.quote(word) + " " for word in programs.emulator))
        self.door = self.script("door.sh", '#!/bin/sh\necho "$$" > "$1"\necho "door ran"\n'
                                'while [ ! -e "$2" ]; do sleep 0.01; done\n')
        self.mark = (MARK + "=" + self.dir).encode()
        self.env = {"PATH": "/usr/bin:/bin", "ZEB": self.dir + os.sep, "LC_ALL": "C",
                    "ZEB_PROGRAM": zeb_program or self.shim, "ZEB_TEST_REAL": programs.zeb,
                    "ZEB_TEST_CALLS": self.calls_path, MARK: self.dir}
        # A sanitizer build's settings reach the programs under test too.
        self.env.update({k: os.environ[k] for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS") if k in os.environ})
        self.held = None

    def script(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)
        return path

    def record(self):
        """(start_time, times_accessed) of the door, or None without a record."""
        try:
            with open(self.log, "rb") as f:
                data = f.read(41)
        except FileNotFoundError:
            return None
        if len(data) < 41:
            return None
        return struct.unpack_from("<iH", data, 22)

    def calls(self):
        try:
            with open(self.calls_path) as f:
                return [line.split() for line in f if line.endswith("\n")]
        except FileNotFoundError:
            return []

    def actions(self):
        return [call[0] for call in self.calls()]

    def closed_once(self):
        """Whether the visit was counted once and closed, by one IN and one OUT."""
        return self.record() == (0, 1) and self.actions() == ["IN", "OUT"]

    def zeb_running(self, action):
        """The pid of zeb running ACTION, once the note of its call has become zeb itself."""
        zeb_command = self.programs.zeb_command
        for call in self.calls():
            if call[0] == action:
                args = cmdline(int(call[1]))
                if args and args[:len(zeb_command)] == zeb_command and args[-1] == action.encode():
                    return int(call[1])
        return None

    def pid_in(self, path):
        try:
            with open(path) as f:
                text = f.read()
        except FileNotFoundError:
            return None
        return int(text) if text.endswith("\n") else None

    def door_pid(self):
        return self.pid_in(self.pid_path)

    def hold_lock(self):
        # Both kinds of lock a run may take on the lock file: flock, and a
        # write lock on its first byte.
        fd = os.open(self.lock_path, os.O_RDWR | os.O_CREAT, 0o600)
        fcntl.flock(fd, fcntl.LOCK_EX)
        fcntl.lockf(fd, fcntl.LOCK_EX, 1, 0)
        self.held = fd

    def release_lock(self):
        if self.held is not None:
            fcntl.lockf(self.held, fcntl.LOCK_UN, 1, 0)
            fcntl.flock(self.held, fcntl.LOCK_UN)
            os.close(self.held)
            self.held = None

    def lock_waiter(self):
        """True once some process waits in the kernel for the lock file."""
        st = os.stat(self.lock_path)
        key = "%02x:%02x:%d" % (os.major(st.st_dev), os.minor(st.st_dev), st.st_ino)
        with open("/proc/locks") as f:
            return any("->" in line and key in line.split() for line in f)

    def wait_until_waiting(self, action, wrapper_run):
        """zeb's pid once it runs ACTION and waits for the held lock, or None."""
        pid = wait_for(lambda: self.zeb_running(action), poll=wrapper_run.drain)
        if pid is None:
            return None
        # zeb has the lock file open and waits for it; a zeb that polls
        # rather than sleeps in the kernel shows no waiter, and gets a moment.
        if not wait_for(self.lock_waiter, timeout=0.5, poll=wrapper_run.drain):
            time.sleep(0.05)
        # The held lock is what keeps it: it is still there, its change not made.
        rec = self.record()
        made = (rec is not None and rec[1] > 0) if action == "IN" else (rec is not None and rec[0] == 0)
        if not running(pid) or made:
            return None
        return pid

    def running(self, scan=None):
        """The processes of this visit still running (in `scan`, if given)."""
        return marked(self.mark, scan)

    def leftovers(self):
        """Processes of this visit still running: killed, and named."""
        left = []
        for pid in self.running():
            left.append("%d %s" % (pid, b" ".join(cmdline(pid) or [b"?"]).decode(errors="replace")))
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        return left


class Run:
    """The wrapper as a board starts it: session leader on a pty, with the
    signals a program gets by default. `words` follow the wrapper's own name
    (by default the board's door, told its pid file and go file)."""

    def __init__(self, board, words=None, env=None):
        programs = board.programs
        words = words or [NAME, "--", board.door, board.pid_path, board.go_path]
        self.tail = [programs.wrapper] + words
        argv = programs.emulator + self.tail
        pid, fd = pty.fork()
        if pid == 0:
            try:
                for s in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM, signal.SIGQUIT,
                          signal.SIGPIPE, signal.SIGXFSZ):
                    signal.signal(s, signal.SIG_DFL)
                os.execve(argv[0], argv, env or board.env)
            finally:
                os._exit(127)
        self.pid, self.master = pid, fd
        os.set_blocking(fd, False)
        self.screen = b""
        self.status = None
        self.ended_at = None
        self.waited = None

    def drain(self):
        while self.master is not None:
            try:
                data = os.read(self.master, 4096)
            except BlockingIOError:
                return
            except OSError as e:  # EIO once the terminal has no process left
                if e.errno != errno.EIO:
                    raise
                return
            if not data:
                return
            self.screen += data

    def type(self, text):
        """The caller types `text` (bytes) on the connection."""
        os.write(self.master, text)

    def running(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
                self.ended_at = time.monotonic()
        return self.status is None

    def started(self):
        """True once the forked test process has become the wrapper."""
        args = cmdline(self.pid)
        tail = [arg.encode() for arg in self.tail]
        return args is not None and args[-len(tail):] == tail

    def hang_up(self):
        """The caller's connection closes: the board closes its end of the pty."""
        os.close(self.master)
        self.master = None

    def finish(self, timeout=TIMEOUT):
        self.waited = timeout
        if not wait_for(lambda: not self.running(), timeout=timeout, poll=self.drain):
            os.killpg(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
            self.status = None
        self.drain()
        if self.master is not None:
            os.close(self.master)
            self.master = None
        return self.status

    def ended_by(self):
        if self.status is None:
            return "no end (killed after %g s)" % self.waited
        if os.WIFSIGNALED(self.status):
            return signal.Signals(os.WTERMSIG(self.status)).name
        return "exit %d" % os.WEXITSTATUS(self.status)
