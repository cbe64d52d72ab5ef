#!/usr/bin/env python3
"""Every process of a visit through zeb-door ends with the visit, and every
visit its IN opened is closed once, whatever the board kills.

The wrapper runs as a board runs it, the session leader of a pty, on a board
of its own for each try; the tries of one case run side by side, like the
nodes of a board. Each try's processes carry a mark of their own in their
environment, and every process on the machine is looked at for it.

Doors that leave a process running that their own hang-up does not reach,
each one way (see DOORS): a background child, a door that ignores SIGHUP,
a child in a session of its own (setsid), a double-forked grandchild, and a
double-forked grandchild in a session of its own that ignores SIGHUP:

  hung up    SIGHUP to the wrapper while the door runs: once the wrapper
             has ended nothing of the visit runs, the visit is closed once,
             and the wrapper ended after the grace where something ignored
             the SIGHUP, well before it otherwise;
  by itself  the door ends (the caller presses Enter) while what it started
             runs: the same, the wrapper ending as the door did.

The wrapper killed outright (SIGKILL), its watcher finishing alone: while
IN waits for the board's lock, while each door runs, while OUT waits for the
lock. Within the grace and a few seconds nothing of the visit runs, and the
visit is closed once.

As root (skipped otherwise): a directory the board's account owns first on
PATH, holding a zeb, env, setsid, logger and ps of its own, runs none of
them, nor does a root directory below the account's, one every account may
write, or one holding the account's zeb; a root directory on PATH holds the
zeb that runs; ZEB_PROGRAM=zeb takes no zeb from the board's directories,
ZEB_PROGRAM=bin/zeb is refused.

And a visit runs zeb and the door, and no other program (traced, where
strace can).

Prints, per case, the tries, the visits that left something running or were
not closed once, and the time from the hang-up (or the door's end, or the
kill) to the wrapper's end (or, killed, to the visit's last process's end).

Under an emulator that does not leave the processes whose parent ended to
the wrapper's watcher (qemu-user has no PR_SET_CHILD_SUBREAPER) it is
skipped: what it tests cannot hold there.

usage: zeb_door_processes_test.py ZEB_BINARY ZEB_DOOR_BINARY [TRIES [CASE]] [--emulator PROGRAM ARGS...]
  TRIES: tries of each case (default 20)
  CASE:  only the cases whose names hold this text
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "support"))
import system_log  # noqa: E402
from door_visits import NAME, TIMEOUT, Board, Programs, Run, children, cmdline, processes, wait_for  # noqa: E402

system_log.enter()
programs = Programs(sys.argv)
tries = int(programs.words[0]) if programs.words else 20
only = programs.words[1] if len(programs.words) > 1 else ""

if not os.path.exists("/proc/self/environ"):
    print("SKIP: needs /proc to find the processes of a visit")
    sys.exit(77)
if not shutil.which("setsid", path="/usr/bin:/bin"):
    print("SKIP: needs setsid (util-linux) for the doors that leave their session")
    sys.exit(77)

# The wrapper's grace, from its one source.
with open(os.path.join(here, "..", "..", "src", "platform", "door_process.h")) as f:
    GRACE = int(re.search(r"kGraceMilliseconds = (\d+);", f.read()).group(1)) / 1000
# What a wrapper may take beyond the grace: the kill, the OUT, a loaded machine.
SLACK = 4.0
# How many tries of a case run at once, like the nodes of a large board.
SIDE_BY_SIDE = 20

# What each door leaves running, started before it waits for the caller's
# Enter: a process that notes its pid in straggler.pid once it is where the
# door put it, then sleeps.
STRAGGLER = ("""sh -c 'echo $$ > "$1/straggler.new" && mv "$1/straggler.new" "$1/straggler.pid" && """
             """exec sleep 300' straggler "$1\"""")
# (name, what the door does before it waits, whether something of it
# ignores SIGHUP and so lasts the whole grace)
DOORS = [
    ("a background child", STRAGGLER + " &", False),
    ("ignores SIGHUP", "trap '' HUP\n" + STRAGGLER + " &", True),
    ("a child in a session of its own", "setsid " + STRAGGLER + " &", False),
    ("a double-forked grandchild", "( " + STRAGGLER + " & )", False),
    ("a grandchild of its own session ignoring SIGHUP", "( trap '' HUP; setsid " + STRAGGLER + " & )", True),
]

failures = []
figures = []


def fail(what):
    failures.append(what)
    if len(failures) <= 40:
        print("FAIL:", what)


def stat_of(pid):
    """(parent, process group, session) of a process, or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[1]), int(fields[2]), int(fields[3])
    except (OSError, IndexError, ValueError):
        return None


def write_door(directory, name, start):
    path = os.path.join(directory, re.sub(r"\W+", "-", name) + ".sh")
    with open(path, "w") as f:
        # It waits for the caller's Enter on its terminal.
        f.write('#!/bin/sh\n%s\necho $$ > "$1/door.new" && mv "$1/door.new" "$1/door.pid"\n'
                'read line\nexit 0\n' % start)
    os.chmod(path, 0o755)
    return path


class Visit:
    """One try: a board, the wrapper on its pty running a door."""

    def __init__(self, label, root, door, hold_lock=False):
        self.label = label
        self.board = Board(root, programs)
        self.problems = []
        if hold_lock:
            self.board.hold_lock()
        self.run = Run(self.board, [NAME, "--", door, self.board.dir])
        self.struck_at = None
        self.done_at = None  # when the condition waited for held, first
        self.left = None     # what ran still as the wrapper had just ended

    def check(self, condition, what):
        if not condition:
            self.problems.append(what)

    def straggler(self):
        return self.board.pid_in(os.path.join(self.board.dir, "straggler.pid"))

    def door_ready(self, scan=None):
        """The door and what it leaves both in place, where the door put them."""
        door, straggler = self.board.door_pid(), self.straggler()
        if not door or not straggler:
            return False
        return stat_of(straggler) is not None

    def strike(self, action):
        self.struck_at = time.monotonic()
        action(self)

    def wrapper_ended(self, scan=None):
        """Whether the wrapper has ended; what of the visit ran on just then."""
        if self.run.running():
            return False
        if self.left is None:
            self.left = self.board.running()
        return True

    def gone(self, scan):
        """Whether the visit is over: closed, and nothing of it running."""
        return not self.board.running(scan) and self.board.closed_once()

    def end(self):
        """What is left for the try: the lock let go, everything of it ended."""
        self.board.release_lock()
        for left in self.board.leftovers():
            self.check(False, "left running: " + left)
        self.run.finish(timeout=1)


def side_by_side(visits, condition, timeout):
    """Waits, draining every pty, until condition(visit, scan) holds for each
    visit (noting when, in done_at) or the time is up; the visits for which
    it never did. `scan` is one look at every process for all the visits."""
    deadline = time.monotonic() + timeout
    waiting = list(visits)
    for visit in waiting:
        visit.done_at = None
    while waiting:
        for visit in visits:
            visit.run.drain()
        still = []
        scan = processes()
        for visit in waiting:
            if condition(visit, scan):
                visit.done_at = time.monotonic()
            else:
                still.append(visit)
        waiting = still
        if not waiting or time.monotonic() > deadline:
            break
        time.sleep(0.005)
    return waiting


def end_batch(name, batch):
    for visit in batch:
        visit.end()
    # The reports of the batch's visits, which all have the one door name.
    logged = system_log.take()
    if logged:
        batch[0].check(False, "the batch's visits reported: " + logged.strip())


def summary(name, visits, times):
    left = sum(any(p.startswith("left running") for p in v.problems) for v in visits)
    open_visits = sum(any(p.startswith("visit not closed") for p in v.problems) for v in visits)
    times = sorted(times)
    shown = "%.2f / %.2f / %.2f" % (times[0], times[len(times) // 2], times[-1]) if times else "-"
    figures.append((name, len(visits), left, open_visits, shown))
    for visit in visits:
        for problem in visit.problems:
            fail("%s: %s" % (visit.label, problem))


def check_time(visit, took, slow):
    if slow:
        visit.check(GRACE <= took <= GRACE + SLACK,
                    "ended %.2f s after, not after the grace of %g s (and within %g s more)" % (took, GRACE, SLACK))
    else:
        visit.check(took < GRACE - 1, "ended %.2f s after, not well within the grace of %g s" % (took, GRACE))


def in_batches(count):
    while count > 0:
        yield min(count, SIDE_BY_SIDE)
        count -= SIDE_BY_SIDE


def door_case(name, root, door, slow, hang_up):
    """A door hung up (SIGHUP to the wrapper), or ending by itself, while
    what it started runs."""
    visits, times = [], []
    for size in in_batches(tries):
        batch = [Visit("%s, try %d" % (name, len(visits) + n + 1), root, door) for n in range(size)]
        visits += batch
        for visit in side_by_side(batch, Visit.door_ready, TIMEOUT):
            visit.check(False, "the door and its process never started")
        ready = [visit for visit in batch if not visit.problems]
        for visit in ready:
            if hang_up:
                visit.strike(lambda v: os.kill(v.run.pid, signal.SIGHUP))
            else:
                visit.strike(lambda v: v.run.type(b"\n"))
        side_by_side(ready, Visit.wrapper_ended, GRACE + SLACK + TIMEOUT)
        for visit in ready:
            if visit.left is None:
                visit.check(False, "the wrapper never ended")
            else:
                # Nothing of the visit may outlast the wrapper.
                visit.check(not visit.left, "left running once the wrapper had ended: %s" %
                            "; ".join(b" ".join(cmdline(pid) or [b"?"]).decode(errors="replace")
                                      for pid in visit.left))
                took = visit.run.ended_at - visit.struck_at
                times.append(took)
                check_time(visit, took, slow)
                expected = "SIGHUP" if hang_up else "exit 0"
                visit.check(visit.run.ended_by() == expected,
                            "the wrapper ended by %s, not %s" % (visit.run.ended_by(), expected))
            visit.check(visit.board.closed_once(), "visit not closed once: record %s, zeb calls %s" %
                        (visit.board.record(), visit.board.actions()))
        end_batch(name, batch)
    summary(name, visits, times)


def killed_case(name, root, door, slow, moment):
    """The wrapper killed outright at `moment` (IN, door or OUT): its watcher
    closes the visit and ends the door's processes alone."""
    visits, times = [], []
    for size in in_batches(tries):
        batch = [Visit("%s, try %d" % (name, len(visits) + n + 1), root, door, hold_lock=moment == "IN")
                 for n in range(size)]
        visits += batch
        if moment == "IN":
            for visit in batch:
                visit.check(visit.board.wait_until_waiting("IN", visit.run), "IN never waited for the lock")
        else:
            for visit in side_by_side(batch, Visit.door_ready, TIMEOUT):
                visit.check(False, "the door and its process never started")
            if moment == "OUT":
                for visit in batch:
                    visit.board.hold_lock()
                    visit.run.type(b"\n")
                for visit in batch:
                    visit.check(visit.board.wait_until_waiting("OUT", visit.run), "OUT never waited for the lock")
        ready = [visit for visit in batch if not visit.problems]
        for visit in ready:
            visit.strike(lambda v: os.kill(v.run.pid, signal.SIGKILL))
            visit.run.finish()
            visit.board.release_lock()
        side_by_side(ready, Visit.gone, GRACE + SLACK + TIMEOUT)
        for visit in ready:
            visit.check(visit.board.closed_once(), "visit not closed once: record %s, zeb calls %s" %
                        (visit.board.record(), visit.board.actions()))
            if moment == "IN":
                visit.check(visit.board.door_pid() is None, "the door started after the wrapper was killed")
            if visit.done_at is not None:
                took = visit.done_at - visit.struck_at
                times.append(took)
                if moment == "door":
                    check_time(visit, took, slow)
                else:
                    visit.check(took < GRACE - 1, "the visit's processes ended %.2f s after" % took)
        end_batch(name, batch)
    summary(name, visits, times)


def orphans_reach_the_watcher(root, door):
    """Whether a process whose parent ended is left to the wrapper's watcher
    (a user-mode emulator may not give the watcher that: qemu-user 7.2 has
    no PR_SET_CHILD_SUBREAPER)."""
    visit = Visit("a double-forked grandchild's parent", root, door)
    reached = False
    if not side_by_side([visit], Visit.door_ready, TIMEOUT):
        straggler = visit.straggler()
        reached = bool(wait_for(lambda: (stat_of(straggler) or (0,))[0] in children(visit.run.pid)))
    visit.board.leftovers()
    visit.run.finish(timeout=1)
    system_log.take()
    return reached


def escapes(root, doors):
    """Each door's process is where the door put it, so that each case tests
    what it says: out of the door's session, or left to the wrapper's
    watcher by a parent that ended."""
    for name, door, _ in doors:
        visit = Visit("where %s runs" % name, root, door)
        if side_by_side([visit], Visit.door_ready, TIMEOUT):
            visit.check(False, "the door never got ready")
        else:
            door_pid, straggler = visit.board.door_pid(), visit.straggler()
            door_stat = stat_of(door_pid)
            if "grandchild" in name:
                wait_for(lambda: (stat_of(straggler) or (door_pid,))[0] != door_pid)
            where = stat_of(straggler)
            if door_stat and where:
                if "session" in name:
                    visit.check(where[2] != door_stat[2], "its process is in the door's session")
                if "grandchild" in name:
                    watchers = children(visit.run.pid)
                    visit.check(where[0] in watchers, "its process was not left to the wrapper's watcher "
                                "(its parent %d, the wrapper's children %s)" % (where[0], watchers))
        # No more is asked of this visit.
        visit.board.leftovers()
        visit.run.finish(timeout=1)
        system_log.take()
        for problem in visit.problems:
            fail("%s: %s" % (visit.label, problem))
    figures.append(("where each door leaves its process", len(doors), 0, 0, "-"))


# --- as root ---------------------------------------------------------------

def root_cases(root):
    """As root: nothing runs from a directory the board's account controls."""
    board_account = 65534
    work = tempfile.mkdtemp(dir=root)
    os.chmod(work, 0o755)
    # The wrapper in a root directory with no zeb beside it.
    bin_dir = os.path.join(work, "usr-local-bin")
    os.mkdir(bin_dir, 0o755)
    wrapper = os.path.join(bin_dir, "zeb-door")
    shutil.copy(programs.wrapper, wrapper)
    os.chmod(wrapper, 0o755)
    marks = os.path.join(work, "ran")
    os.mkdir(marks, 0o755)

    def program(path, text, owner=0, mode=0o755):
        with open(path, "w") as f:
            f.write(text)
        os.chown(path, owner, owner)
        os.chmod(path, mode)

    def directory(path, owner=0, mode=0o755):
        os.mkdir(path)
        os.chown(path, owner, owner)
        os.chmod(path, mode)
        return path

    def planted(where, owner):
        for name in ("zeb", "env", "setsid", "logger", "ps"):
            program(os.path.join(where, name), '#!/bin/sh\necho "$0 $*" >> "%s/%s"\n' % (marks, name), owner)

    # The board's account: its home, its bin, a root directory inside its
    # home; a root directory every account may write; one holding the
    # account's zeb.
    home = directory(os.path.join(work, "home-bbs"), board_account)
    board_bin = directory(os.path.join(home, "bin"), board_account)
    planted(board_bin, board_account)
    inside = directory(os.path.join(home, "root-owned"))
    planted(inside, 0)
    open_to_all = directory(os.path.join(work, "open-to-all"), 0, 0o777)
    planted(open_to_all, 0)
    account_zeb = directory(os.path.join(work, "account-zeb"))
    planted(account_zeb, board_account)
    # A root directory holding the zeb that is to run: it notes its calls,
    # then runs the real one.
    trusted = directory(os.path.join(work, "trusted"))
    calls = os.path.join(work, "calls")
    program(os.path.join(trusted, "zeb"), '#!/bin/sh\necho "$2" >> "%s"\nexec %s"%s" "$@"\n' %
            (calls, "".join(word + " " for word in programs.emulator), programs.zeb))
    board_dir = directory(os.path.join(work, "board"))
    with open(os.path.join(board_dir, "ZEB.CF"), "w") as f:
        f.write(os.path.join(board_dir, "graph.ans") + "\n20\nM\n~\n^\n~\n~\n~\n~\n~\n~\n")
    system = "/usr/bin:/bin"
    if shutil.which("zeb", path=system):
        # An installed zeb there would rightly be taken: the system's
        # directories are stood in for by one with the shell alone.
        system = directory(os.path.join(work, "system"))
        os.symlink(shutil.which("sh"), os.path.join(system, "sh"))

    no_zeb = "no zeb program beside %s or on PATH; the visit is not recorded" % wrapper
    # case | ZEB_PROGRAM (None: unset) | PATH | runs the trusted zeb | report
    cases = [
        ("the board's bin first on PATH", None, board_bin + ":" + system, False, no_zeb),
        ("a root directory inside the board's home", None, inside + ":" + system, False, no_zeb),
        ("a root directory every account may write", None, open_to_all + ":" + system, False, no_zeb),
        ("the board's zeb in a root directory", None, account_zeb + ":" + system, False, no_zeb),
        ("the board's bin, then a root directory with zeb", None, board_bin + ":" + trusted + ":" + system, True, ""),
        ("ZEB_PROGRAM=zeb, the board's bin first", "zeb", board_bin + ":" + system, False,
         "ZEB_PROGRAM=zeb is not an executable file; the visit is not recorded"),
        ("ZEB_PROGRAM=zeb, then a root directory with zeb", "zeb", board_bin + ":" + trusted + ":" + system, True, ""),
        ("ZEB_PROGRAM=bin/zeb", "bin/zeb", board_bin + ":" + system, False, "ZEB_PROGRAM=bin/zeb is not a whole path"),
    ]
    failed = set()
    for what, zeb_program, path, runs, report in cases:
        label = "as root, " + what

        def fail_case(problem):
            failed.add(what)
            fail("%s: %s" % (label, problem))
        for name in os.listdir(marks):
            os.unlink(os.path.join(marks, name))
        for name in ("ZEB.CFL", "graph.ans"):
            if os.path.exists(os.path.join(board_dir, name)):
                os.unlink(os.path.join(board_dir, name))
        if os.path.exists(calls):
            os.unlink(calls)
        env = {"PATH": path, "ZEB": board_dir + os.sep, "LC_ALL": "C"}
        env.update({k: os.environ[k] for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS") if k in os.environ})
        if zeb_program is not None:
            env["ZEB_PROGRAM"] = zeb_program
        ran = subprocess.run(programs.emulator + [wrapper, "Lookup", "--", "/bin/sh", "-c", "exit 4"], cwd=home,
                             env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             timeout=TIMEOUT)
        if ran.returncode != 4:
            fail_case("the door's status 4 came back as %d (%r)" % (ran.returncode, ran.stdout))
        for name in sorted(os.listdir(marks)):
            with open(os.path.join(marks, name)) as f:
                fail_case("ran a planted %s: %s" % (name, f.read().strip()))
        try:
            with open(calls) as f:
                zeb_calls = f.read().split()
        except FileNotFoundError:
            zeb_calls = []
        recorded = os.path.exists(os.path.join(board_dir, "ZEB.CFL"))
        if runs and zeb_calls != ["IN", "OUT"]:
            fail_case("the root directory's zeb ran %s, not IN and OUT" % zeb_calls)
        if not runs and (zeb_calls or recorded):
            fail_case("a visit was recorded (zeb calls %s)" % zeb_calls)
        logged = system_log.take()
        if report and 'door "Lookup": ' + report not in logged:
            fail_case("the system log got %r, not the report %r" % (logged, report))
        if not report and logged:
            fail_case("reported %r" % logged)
    figures.append(("as root, PATH and ZEB_PROGRAM: %d case(s) failed" % len(failed), len(cases), 0, 0, "-"))


# --- what a visit runs -----------------------------------------------------

def traced(root):
    """A visit runs the wrapper, zeb (IN, OUT) and the door: no helper."""
    board = Board(root, programs)
    trace = os.path.join(board.dir, "trace")
    door = shutil.which("true", path="/usr/bin:/bin")
    env = dict(board.env)
    if "ASAN_OPTIONS" in env:
        # LeakSanitizer does not work under a tracer.
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    try:
        ran = subprocess.run(["strace", "-f", "-qq", "-e", "trace=execve,execveat", "-e", "signal=none", "-o", trace] +
                             programs.emulator + [programs.wrapper, NAME, "--", door], env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             timeout=TIMEOUT)
    except OSError as e:
        print("(not traced: %s)" % e.strerror)
        return
    with open(trace) as f:
        text = f.read()
    if ran.returncode != 0 or not text:
        print("(not traced: strace cannot trace here: %s)" % ran.stderr.decode(errors="replace").strip())
        return
    # Every program started, or tried: a line may be cut in two where
    # another process's line came between, its result in the second half.
    started = re.findall(r'^\d+ +exec\w*\((?:\w+, )?"([^"]*)"', text, re.M)
    expected = {programs.wrapper, board.shim, programs.zeb, door}
    for path in started:
        if path not in expected:
            fail("a visit ran, or tried to run, %s" % path)
    if board.actions() != ["IN", "OUT"] or not board.closed_once():
        fail("the traced visit: zeb calls %s, record %s" % (board.actions(), board.record()))
    logged = system_log.take()
    if logged:
        fail("the traced visit reported %r" % logged)
    print("a visit ran: " + ", ".join(started))
    figures.append(("what a visit runs: the wrapper, zeb and the door alone", 1, 0, 0, "-"))


root = tempfile.mkdtemp(prefix="zeb-door-processes-")
os.chmod(root, 0o755)
started_at = time.monotonic()
try:
    doors = [(name, write_door(root, name, start), slow) for name, start, slow in DOORS]
    double_fork = [door for name, door, _ in doors if name == "a double-forked grandchild"][0]
    if programs.emulator and not orphans_reach_the_watcher(root, double_fork):
        print("SKIP: under %s the wrapper's watcher is not given the processes whose parent ended"
              % os.path.basename(programs.emulator[0]))
        sys.exit(77)
    if only in "where each door leaves its process":
        escapes(root, doors)
    cases = []
    for name, door, slow in doors:
        cases.append(("hung up: " + name, lambda n, d=door, s=slow: door_case(n, root, d, s, True)))
    for name, door, slow in doors:
        cases.append(("by itself: " + name, lambda n, d=door, s=slow: door_case(n, root, d, s, False)))
    cases.append(("killed while IN waits", lambda n, d=doors[0][1]: killed_case(n, root, d, False, "IN")))
    for name, door, slow in doors:
        cases.append(("killed, door running: " + name,
                      lambda n, d=door, s=slow: killed_case(n, root, d, s, "door")))
    cases.append(("killed while OUT waits", lambda n, d=doors[0][1]: killed_case(n, root, d, False, "OUT")))
    for name, case in cases:
        if only in name:
            case(name)
    if only in "as root":
        if os.geteuid() == 0:
            root_cases(root)
        else:
            print("(as root: skipped, not root)")
    if only in "what a visit runs" and not programs.emulator and shutil.which("strace"):
        traced(root)
finally:
    shutil.rmtree(root, ignore_errors=True)

print("%-70s %5s %13s %12s  %s" % ("case", "tries", "left running", "visits open",
                                   "time to end, s: min / median / max"))
for name, count, left, open_visits, shown in figures:
    print("%-70s %5d %13d %12d  %s" % (name, count, left, open_visits, shown))
print("grace %g s; %.1f s" % (GRACE, time.monotonic() - started_at))
if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("zeb-door: nothing of a visit outlives it, and every visit it opened is closed once")
