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
after a hang-up that came before it, nothing may be left running, nothing
may have been reported to the system log, and the wrapper must end by the
signal. A held ZEB.CFK (flock and a write lock on byte 0, as zeb takes it)
makes "while IN/OUT waits" a fixed moment; the other moments are a matter of
timing and get more tries.

It runs under the tests' own system log (tests/support/system_log.py).

It prints, per moment, how many hang-ups were tried and how many left a
visit open.

usage: zeb_door_pty_test.py ZEB_BINARY ZEB_DOOR_BINARY [TRIES [MOMENT]] [--emulator PROGRAM ARGS...]
  TRIES:  tries per signal at each moment (default 6); the moments that
          depend on timing get four times as many.
  MOMENT: only the moments whose names hold this text.
  --emulator: what runs a zeb and a zeb-door built for another architecture.
"""
import collections
import os
import random
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import system_log  # noqa: E402
from door_visits import Board, Programs, Run, children, state, wait_for  # noqa: E402

system_log.enter()
programs = Programs(sys.argv)
tries = int(programs.words[0]) if programs.words else 6
only = programs.words[1] if len(programs.words) > 1 else ""

if not os.path.exists("/proc/self/cmdline"):
    print("SKIP: needs /proc to follow the processes of a visit")
    sys.exit(77)

failures = []


def fail(what):
    failures.append(what)
    if len(failures) <= 40:
        print("FAIL:", what)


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


def moment_start(t, sig):
    # The lock held, IN cannot be done before the signal: it lands before IN
    # or during it, and in neither case may the door start.
    t.board.hold_lock()
    run = Run(t.board)
    wait_for(run.started, poll=run.drain)
    time.sleep(random.uniform(0, 0.006))
    os.kill(run.pid, sig)
    time.sleep(0.01)
    t.board.release_lock()
    run.finish()
    landed = "nothing recorded" if t.board.actions() == [] else "IN then OUT"
    return visit_checks(t, run, sig, door_may_start=False), landed


def moment_in_waits(t, sig):
    t.board.hold_lock()
    run = Run(t.board)
    t.check(t.board.wait_until_waiting("IN", run), "IN never waited for the lock")
    os.kill(run.pid, sig)
    time.sleep(0.02)
    t.check(run.running(), "the wrapper did not wait for IN")
    t.board.release_lock()
    run.finish()
    t.check(t.board.actions() == ["IN", "OUT"], "IN then OUT expected, got %s" % t.board.actions())
    return visit_checks(t, run, sig, door_may_start=False), "IN then OUT, no door"


def moment_after_in(t, sig):
    run = Run(t.board)
    t.check(wait_for(lambda: (t.board.record() or (0, 0))[1] == 1, step=0.0002, poll=run.drain), "IN never showed")
    os.kill(run.pid, sig)
    run.finish()
    result = visit_checks(t, run, sig)
    return result, "door started" if result[1] else "door not started"


def moment_door_starts(t, sig):
    """The signal as soon as the wrapper has a process for the door, before
    or while that process becomes the door: a child of the wrapper's watcher
    other than IN's zeb."""
    run = Run(t.board)
    in_pid = [None]

    def door_forked():
        if in_pid[0] is None:
            calls = t.board.calls()
            if not calls:
                return False
            in_pid[0] = int(calls[0][1])
        if state(in_pid[0]) not in (None, "Z"):
            return False
        return any(pid != in_pid[0] for watcher in children(run.pid) for pid in children(watcher))
    t.check(wait_for(door_forked, step=0.0002, poll=run.drain), "no process for the door")
    time.sleep(random.choice([0, 0, random.uniform(0, 0.002)]))
    os.kill(run.pid, sig)
    run.finish()
    result = visit_checks(t, run, sig)
    return result, "door started" if result[1] else "door not started"


def moment_door(t, sig):
    run = Run(t.board)
    t.check(wait_for(t.board.door_pid, poll=run.drain), "the door never started")
    os.kill(run.pid, sig)
    run.finish()
    return visit_checks(t, run, sig, door_must_start=True), "door ended by the signal"


def moment_door_ends(t, sig):
    run = Run(t.board)
    door = wait_for(t.board.door_pid, poll=run.drain)
    t.check(door, "the door never started")
    open(t.board.go_path, "w").close()
    if door:
        wait_for(lambda: state(door) in (None, "Z"), step=0.0002, poll=run.drain)
    os.kill(run.pid, sig)
    run.finish()
    result = visit_checks(t, run, sig, door_must_start=True, ends=[sig.name, "exit 0"])
    return result, "wrapper ended by the signal" if run.ended_by() == sig.name else "wrapper already done"


def out_waits_then(t, sig, end):
    """The door ends, OUT waits for a held lock, and end(run) strikes the wrapper."""
    run = Run(t.board)
    t.check(wait_for(t.board.door_pid, poll=run.drain), "the door never started")
    t.board.hold_lock()
    open(t.board.go_path, "w").close()
    t.check(t.board.wait_until_waiting("OUT", run), "OUT never waited for the lock")
    end(run)
    time.sleep(0.02)
    t.board.release_lock()
    run.finish()
    return visit_checks(t, run, sig, door_must_start=True), "OUT finished, then the wrapper ended"


def moment_out_waits(t, sig):
    return out_waits_then(t, sig, lambda run: os.kill(run.pid, sig))


def moment_out_waits_killed(t, sig):
    """The board kills the wrapper outright while OUT waits: OUT goes on alone."""
    run = Run(t.board)
    t.check(wait_for(t.board.door_pid, poll=run.drain), "the door never started")
    t.board.hold_lock()
    open(t.board.go_path, "w").close()
    out = t.board.wait_until_waiting("OUT", run)
    t.check(out, "OUT never waited for the lock")
    os.kill(run.pid, signal.SIGKILL)
    run.finish()
    time.sleep(0.02)  # the hang-up of the wrapper's terminal has gone out
    t.board.release_lock()
    # OUT, then the wrapper's watcher, end alone.
    wait_for(lambda: not t.board.running())
    return visit_checks(t, run, sig, door_must_start=True, ends=["SIGKILL"]), "OUT finished after the wrapper"


def moment_hang_up_door(t, sig):
    run = Run(t.board)
    t.check(wait_for(t.board.door_pid, poll=run.drain), "the door never started")
    run.hang_up()
    run.finish()
    return visit_checks(t, run, sig, door_must_start=True), "door ended by the hang-up"


def moment_hang_up_out_waits(t, sig):
    return out_waits_then(t, sig, lambda run: run.hang_up())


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

root = tempfile.mkdtemp(prefix="zeb-door-pty-")
totals = collections.OrderedDict()
started_at = time.monotonic()
try:
    for moment, function, signals, timing in MOMENTS:
        if only not in moment:
            continue
        count = tries * 4 if timing else tries
        for sig in signals:
            for n in range(count):
                label = "%s, %s, try %d" % (moment, sig.name, n + 1)
                t = Try(label, Board(root, programs))
                (open_visit, _), landed = function(t, sig)
                logged = system_log.take()
                t.check(not logged, "a failure was reported: " + logged.strip())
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
    board = Board(root, programs)
    failing = board.script("failing-zeb", '#!/bin/sh\necho "$2 $$" >> "$ZEB_TEST_CALLS"\n'
                           'printf "Unable to Assess: /nonexistent/ZEB.CFL\\r\\n" >&2\nexit 1\n')
    board.env["ZEB_PROGRAM"] = failing
    open(board.go_path, "w").close()
    run = Run(board)
    run.finish()
    screen = run.screen.replace(b"\r", b"")
    label = "failing zeb"
    if screen != b"door ran\n":
        fail("%s: the caller's screen shows %r, not just the door's output" % (label, screen))
    if run.ended_by() != "exit 0":
        fail("%s: the wrapper ended by %s, not the door's exit 0" % (label, run.ended_by()))
    if board.actions() != ["IN"]:
        fail("%s: zeb calls %s: an OUT after a failed IN" % (label, board.actions()))
    logged = system_log.take()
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
print("%.1f s" % (time.monotonic() - started_at))
if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("zeb-door on a pty: every visit closed by one OUT, whatever the moment of the hang-up")
