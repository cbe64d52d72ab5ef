#!/usr/bin/env python3
"""zeb-door run the way a board runs a door: as the session leader of a
pseudo-terminal whose other end is the caller's connection, hung up at every
moment of a visit.

Each try runs one visit on a board of its own and sends a signal at one
moment: as the wrapper starts, while IN waits for the lock, just as the IN
shows in the log, as the door is being started, while the door runs, just as the door ends, while OUT waits
for the lock; the wrapper is also killed outright while OUT waits, and the
connection is closed (the terminal hangs up) while the door runs and while
OUT waits. After each try the visit must be closed, IN and OUT must each have
run at most once and OUT exactly once after an IN, no door may have started
after a hang-up that came before it, nothing may be left running, and the
wrapper must end by the signal. A held ZEB.CFK (flock and a write lock on
byte 0, as zeb takes it) makes "while IN/OUT waits" a fixed moment; the
other moments are a matter of timing and get more tries.

Each shell that may be /bin/sh runs the wrapper: the one its first line
names, and bash in POSIX mode (SIGHUP and SIGTERM, and not as the wrapper
starts: see below).

It prints, per moment, how many hang-ups were tried and how many left a
visit open.

usage: zeb_door_pty_test.py ZEB_BINARY ZEB_DOOR_SCRIPT [TRIES [MOMENT]] [--emulator PROGRAM ARGS...]
  TRIES:  tries per signal and shell at each moment (default 6); the moments
          that depend on timing get four times as many.
  MOMENT: only the moments whose names hold this text.
  --emulator: what runs a zeb built for another architecture.
"""
import collections
import errno
import fcntl
import os
import pty
import random
import shlex
import shutil
import signal
import struct
import sys
import tempfile
import time

arguments, emulator = sys.argv, []
if "--emulator" in arguments:
    at = arguments.index("--emulator")
    arguments, emulator = arguments[:at], arguments[at + 1:]
zeb = os.path.abspath(arguments[1])
wrapper = os.path.abspath(arguments[2])
tries = int(arguments[3]) if len(arguments) > 3 else 6
only = arguments[4] if len(arguments) > 4 else ""
# The command line of a running zeb begins with these words.
zeb_command = [word.encode() for word in emulator] + [zeb.encode()]
NAME = "Star Traders"
TIMEOUT = 10.0

if not os.path.exists("/proc/self/cmdline"):
    print("SKIP: needs /proc to follow the processes of a visit")
    sys.exit(77)
if not shutil.which("ps", path="/usr/bin:/bin"):
    # Without ps the wrapper cannot tell when the door's process is ready.
    print("SKIP: needs ps (procps)")
    sys.exit(77)

failures = []


def fail(what):
    failures.append(what)
    if len(failures) <= 40:
        print("FAIL:", what)


def wait_for(condition, timeout=TIMEOUT, step=0.001, poll=None):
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


class Board:
    """A board of its own for one try: settings, a zeb that notes its calls,
    a door, a fake system log."""

    def __init__(self, root, zeb_program=None):
        self.dir = tempfile.mkdtemp(dir=root)
        self.log = os.path.join(self.dir, "ZEB.CFL")
        self.lock_path = os.path.join(self.dir, "ZEB.CFK")
        self.calls_path = os.path.join(self.dir, "calls")
        self.pid_path = os.path.join(self.dir, "door.pid")
        self.go_path = os.path.join(self.dir, "go")
        self.syslog = os.path.join(self.dir, "syslog")
        with open(os.path.join(self.dir, "ZEB.CF"), "w") as f:
            f.write(os.path.join(self.dir, "graph.ans") + "\n20\nM\n~\n^\n~\n~\n~\n~\n~\n~\n")
        self.shim = self.script("zeb", '#!/bin/sh\necho "$2 $$" >> "$ZEB_TEST_CALLS"\nexec %s"$ZEB_TEST_REAL" "$@"\n'
                                % "".join(shlex.quote(word) + " " for word in emulator))
        self.door = self.script("door.sh", '#!/bin/sh\necho "$$" > "$1"\necho "door ran"\n'
                                'while [ ! -e "$2" ]; do sleep 0.01; done\n')
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        self.script("bin/logger", '#!/bin/sh\nprintf "%%s|" "$@" >> "%s"\necho >> "%s"\n' % (self.syslog, self.syslog))
        self.env = {"PATH": bin_dir + ":/usr/bin:/bin", "ZEB": self.dir + os.sep, "LC_ALL": "C",
                    "ZEB_PROGRAM": zeb_program or self.shim, "ZEB_TEST_REAL": zeb,
                    "ZEB_TEST_CALLS": self.calls_path}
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

    def zeb_running(self, action):
        """The pid of zeb running ACTION, once the note of its call has become zeb itself."""
        for call in self.calls():
            if call[0] == action:
                args = cmdline(int(call[1]))
                if args and args[:len(zeb_command)] == zeb_command and args[-1] == action.encode():
                    return int(call[1])
        return None

    def door_pid(self):
        try:
            with open(self.pid_path) as f:
                text = f.read()
        except FileNotFoundError:
            return None
        return int(text) if text.endswith("\n") else None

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
        if state(pid) in (None, "Z") or made:
            return None
        return pid

    def leftovers(self):
        """Processes of this board still running: killed, and named."""
        left = []
        board = ("ZEB=" + self.dir + os.sep).encode()
        pids = [int(call[1]) for call in self.calls()]
        if self.door_pid():
            pids.append(self.door_pid())
        for pid in pids:
            if state(pid) not in (None, "Z") and board in environ(pid):
                left.append(b" ".join(cmdline(pid) or [b"?"]).decode(errors="replace"))
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
        return left


class Run:
    """The wrapper as a board starts it: session leader on a pty."""

    def __init__(self, shell, board, env=None):
        self.tail = [wrapper, NAME, "--", board.door, board.pid_path, board.go_path]
        argv = shell + self.tail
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

    def running(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
        return self.status is None

    def started(self):
        """True once the forked test process has become the wrapper's shell."""
        args = cmdline(self.pid)
        tail = [arg.encode() for arg in self.tail]
        return args is not None and args[-len(tail):] == tail

    def hang_up(self):
        """The caller's connection closes: the board closes its end of the pty."""
        os.close(self.master)
        self.master = None

    def finish(self, timeout=TIMEOUT):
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
            return "no end (killed after %g s)" % TIMEOUT
        if os.WIFSIGNALED(self.status):
            return signal.Signals(os.WTERMSIG(self.status)).name
        return "exit %d" % os.WEXITSTATUS(self.status)


# Each moment: (board, run, signal) -> outcome class; adds failures through check.
class Try:
    def __init__(self, label, board):
        self.label, self.board, self.problems = label, board, []

    def check(self, condition, what):
        if not condition:
            self.problems.append(what)


def visit_checks(t, run, sig, door_may_start=True, door_must_start=False, ends=None):
    b = t.board
    rec = b.record()
    actions = b.actions()
    open_visit = rec is not None and rec[0] != 0
    t.check(not open_visit, "the visit is left open")
    t.check(actions in ([], ["IN", "OUT"]), "zeb calls %s, not IN then OUT" % actions)
    if actions == ["IN", "OUT"]:
        t.check(rec is not None and rec[1] == 1, "one access not counted: %s" % (rec,))
    if actions == []:
        t.check(rec is None, "a record without any zeb run")
    started = b.door_pid() is not None or os.path.exists(b.pid_path)
    if not door_may_start:
        t.check(not started, "the door started after the hang-up")
    if door_must_start:
        t.check(started, "the door never started")
    expected = ends or [sig.name]
    t.check(run.ended_by() in expected, "the wrapper ended by %s, not %s" % (run.ended_by(), " or ".join(expected)))
    for left in b.leftovers():
        t.check(False, "left running: " + left)
    b.release_lock()
    return open_visit, started


def moment_start(t, shell, sig):
    # The lock held, IN cannot be done before the signal: it lands before IN
    # or during it, and in neither case may the door start.
    t.board.hold_lock()
    run = Run(shell, t.board)
    wait_for(run.started, poll=run.drain)
    time.sleep(random.uniform(0, 0.006))
    os.kill(run.pid, sig)
    time.sleep(0.01)
    t.board.release_lock()
    run.finish()
    landed = "nothing recorded" if t.board.actions() == [] else "IN then OUT"
    return visit_checks(t, run, sig, door_may_start=False), landed


def moment_in_waits(t, shell, sig):
    t.board.hold_lock()
    run = Run(shell, t.board)
    t.check(t.board.wait_until_waiting("IN", run), "IN never waited for the lock")
    os.kill(run.pid, sig)
    time.sleep(0.02)
    t.check(run.running(), "the wrapper did not wait for IN")
    t.board.release_lock()
    run.finish()
    t.check(t.board.actions() == ["IN", "OUT"], "IN then OUT expected, got %s" % t.board.actions())
    return visit_checks(t, run, sig, door_may_start=False), "IN then OUT, no door"


def moment_after_in(t, shell, sig):
    run = Run(shell, t.board)
    t.check(wait_for(lambda: (t.board.record() or (0, 0))[1] == 1, step=0.0002, poll=run.drain), "IN never showed")
    os.kill(run.pid, sig)
    run.finish()
    result = visit_checks(t, run, sig)
    return result, "door started" if result[1] else "door not started"


def moment_door_starts(t, shell, sig):
    """The signal as soon as the wrapper has a process for the door, before
    or while that process becomes the door."""
    run = Run(shell, t.board)
    in_pid = [None]

    def door_forked():
        if in_pid[0] is None:
            calls = t.board.calls()
            if not calls:
                return False
            in_pid[0] = int(calls[0][1])
        if state(in_pid[0]) not in (None, "Z"):
            return False
        return any(pid != in_pid[0] for pid in children(run.pid))
    t.check(wait_for(door_forked, step=0.0002, poll=run.drain), "no process for the door")
    time.sleep(random.choice([0, 0, random.uniform(0, 0.002)]))
    os.kill(run.pid, sig)
    run.finish()
    result = visit_checks(t, run, sig)
    return result, "door started" if result[1] else "door not started"


def moment_door(t, shell, sig):
    run = Run(shell, t.board)
    t.check(wait_for(t.board.door_pid, poll=run.drain), "the door never started")
    os.kill(run.pid, sig)
    run.finish()
    return visit_checks(t, run, sig, door_must_start=True), "door ended by the signal"


def moment_door_ends(t, shell, sig):
    run = Run(shell, t.board)
    door = wait_for(t.board.door_pid, poll=run.drain)
    t.check(door, "the door never started")
    open(t.board.go_path, "w").close()
    if door:
        wait_for(lambda: state(door) in (None, "Z"), step=0.0002, poll=run.drain)
    os.kill(run.pid, sig)
    run.finish()
    result = visit_checks(t, run, sig, door_must_start=True, ends=[sig.name, "exit 0"])
    return result, "wrapper ended by the signal" if run.ended_by() == sig.name else "wrapper already done"


def out_waits_then(t, shell, sig, end):
    """The door ends, OUT waits for a held lock, and end(run) strikes the wrapper."""
    run = Run(shell, t.board)
    t.check(wait_for(t.board.door_pid, poll=run.drain), "the door never started")
    t.board.hold_lock()
    open(t.board.go_path, "w").close()
    t.check(t.board.wait_until_waiting("OUT", run), "OUT never waited for the lock")
    end(run)
    time.sleep(0.02)
    t.board.release_lock()
    run.finish()
    return visit_checks(t, run, sig, door_must_start=True), "OUT finished, then the wrapper ended"


def moment_out_waits(t, shell, sig):
    return out_waits_then(t, shell, sig, lambda run: os.kill(run.pid, sig))


def moment_out_waits_killed(t, shell, sig):
    """The board kills the wrapper outright while OUT waits: OUT goes on alone."""
    run = Run(shell, t.board)
    t.check(wait_for(t.board.door_pid, poll=run.drain), "the door never started")
    t.board.hold_lock()
    open(t.board.go_path, "w").close()
    out = t.board.wait_until_waiting("OUT", run)
    t.check(out, "OUT never waited for the lock")
    os.kill(run.pid, signal.SIGKILL)
    run.finish()
    time.sleep(0.02)  # the hang-up of the wrapper's terminal has gone out
    t.board.release_lock()
    if out:
        wait_for(lambda: state(out) in (None, "Z"))
    return visit_checks(t, run, sig, door_must_start=True, ends=["SIGKILL"]), "OUT finished after the wrapper"


def moment_hang_up_door(t, shell, sig):
    run = Run(shell, t.board)
    t.check(wait_for(t.board.door_pid, poll=run.drain), "the door never started")
    run.hang_up()
    run.finish()
    return visit_checks(t, run, sig, door_must_start=True), "door ended by the hang-up"


def moment_hang_up_out_waits(t, shell, sig):
    return out_waits_then(t, shell, sig, lambda run: run.hang_up())


HUP, TERM, INT, KILL = signal.SIGHUP, signal.SIGTERM, signal.SIGINT, signal.SIGKILL
SIGNALS = [HUP, TERM, INT]
# (moment, function, signals, a matter of timing)
MOMENTS = [
    ("as the wrapper starts", moment_start, SIGNALS, True),
    ("while IN waits for the lock", moment_in_waits, SIGNALS, False),
    ("just as IN shows in the log", moment_after_in, SIGNALS, True),
    ("as the door is being started", moment_door_starts, SIGNALS, True),
    ("while the door runs", moment_door, SIGNALS, False),
    ("just as the door ends", moment_door_ends, SIGNALS, True),
    ("while OUT waits for the lock", moment_out_waits, SIGNALS, False),
    ("wrapper killed while OUT waits", moment_out_waits_killed, [KILL], False),
    ("connection closed, door running", moment_hang_up_door, [HUP], False),
    ("connection closed, OUT waiting", moment_hang_up_out_waits, [HUP], False),
]

# (name, how to run the wrapper, the signals it gets, the moments it skips)
shells = [("#!" + open(wrapper).readline()[2:].strip(), [], {HUP, TERM, INT, KILL}, set())]
bash = shutil.which("bash")
if bash:
    # bash itself now and then loses a trapped SIGINT that arrives as a
    # foreground command ends, or sends it to itself without end (bash 5.2:
    # a trap and a command substitution in a loop are enough), and it ignores
    # a signal for the instant it takes to set a trap, so a hang-up at that
    # instant of the wrapper's start is lost. SIGHUP and SIGTERM at every
    # other moment it handles, and those are what boards send.
    shells.append(("bash --posix", [bash, "--posix"], {HUP, TERM, KILL}, {"as the wrapper starts"}))

root = tempfile.mkdtemp(prefix="zeb-door-pty-")
totals = collections.OrderedDict()
started_at = time.monotonic()
try:
    for moment, function, signals, timing in MOMENTS:
        if only not in moment:
            continue
        count = tries * 4 if timing else tries
        for shell_name, shell, handled, skipped in shells:
            if moment in skipped:
                continue
            for sig in signals:
                if sig not in handled:
                    continue
                for n in range(count):
                    label = "%s, %s, %s, try %d" % (moment, shell_name, sig.name, n + 1)
                    t = Try(label, Board(root))
                    (open_visit, _), landed = function(t, shell, sig)
                    if os.path.exists(t.board.syslog):
                        t.check(False, "a failure was reported: " + open(t.board.syslog).read().strip())
                    for problem in t.problems:
                        fail("%s: %s" % (label, problem))
                    entry = totals.setdefault(moment, {"tries": 0, "open": 0, "failed": 0,
                                                       "landed": collections.Counter()})
                    entry["tries"] += 1
                    entry["open"] += open_visit
                    entry["failed"] += bool(t.problems)
                    entry["landed"][landed] += 1
                    shutil.rmtree(t.board.dir, ignore_errors=True)

    # A failing zeb: its report goes to the system log, never to the caller's screen.
    for shell_name, shell, _, _ in shells:
        board = Board(root)
        failing = board.script("failing-zeb", '#!/bin/sh\necho "$2 $$" >> "$ZEB_TEST_CALLS"\n'
                               'printf "Unable to Assess: /nonexistent/ZEB.CFL\\r\\n" >&2\nexit 1\n')
        board.env["ZEB_PROGRAM"] = failing
        open(board.go_path, "w").close()
        run = Run(shell, board)
        run.finish()
        screen = run.screen.replace(b"\r", b"")
        label = "failing zeb, " + shell_name
        if screen != b"door ran\n":
            fail("%s: the caller's screen shows %r, not just the door's output" % (label, screen))
        if run.ended_by() != "exit 0":
            fail("%s: the wrapper ended by %s, not the door's exit 0" % (label, run.ended_by()))
        if board.actions() != ["IN"]:
            fail("%s: zeb calls %s: an OUT after a failed IN" % (label, board.actions()))
        logged = open(board.syslog).read() if os.path.exists(board.syslog) else ""
        if ('-t|zeb-door|-p|user.warning|' not in logged or 'door "Star Traders"' not in logged
                or "Unable to Assess: /nonexistent/ZEB.CFL" not in logged):
            fail("%s: the system log got %r" % (label, logged))
        shutil.rmtree(board.dir, ignore_errors=True)
finally:
    shutil.rmtree(root, ignore_errors=True)

print("%-34s %6s %12s  %s" % ("hang-up", "tries", "visits open", "where it landed"))
for moment, entry in totals.items():
    landed = ", ".join("%s %d" % item for item in sorted(entry["landed"].items()))
    print("%-34s %6d %12d  %s" % (moment, entry["tries"], entry["open"], landed))
print("shells: %s; %.1f s" % (", ".join(name for name, _, _, _ in shells), time.monotonic() - started_at))
if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("zeb-door on a pty: every visit closed by one OUT, whatever the moment of the hang-up")
