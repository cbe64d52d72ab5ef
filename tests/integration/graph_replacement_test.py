#!/usr/bin/env python3
"""Screens that many writers replace at once are only ever read whole.

Two files are written over and over while readers read them without pause:

  DOORWEEK.ANS in a web directory of its own: six zeb-log --graph runs, each
      drawing another period of one usage history;
  DOORSTAT.ANS, the board's own graph: three nodes of the board running
      IN and OUT (each OUT redraws it), a node of a second board whose
      settings name the same graph, and a zeb-log --graph aimed at it.

The history the zeb-log runs draw from is a saved one that nothing changes,
so each of them writes one fixed screen. The doors the nodes visit rank
below the three the graph lists, which are also the largest figures of each
log, so every redraw of a board is the same screen too. Every read must be
byte for byte one of those whole screens: an empty, short or mixed read is
a torn replacement. Afterwards no temporary file may be left in the web
directory, and in the board's directory none but the spare the board's
graph keeps.

The writers run until the readers have made READS reads (at least 100000)
and every writer has replaced its file at least 300 times.

usage: graph_replacement_test.py ZEB_BINARY ZEB_LOG_BINARY [READS] [--emulator PROGRAM ARGS...]
"""
import multiprocessing
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time

arguments, emulator = sys.argv, []
if "--emulator" in arguments:
    at = arguments.index("--emulator")
    arguments, emulator = arguments[:at], arguments[at + 1:]
zeb, zeb_log = emulator + [arguments[1]], emulator + [arguments[2]]
reads_wanted = max(100000, int(arguments[3]) if len(arguments) > 3 else 150000)
writes_wanted = 300  # replacements by each writer, at least
deadline = 240       # seconds: a machine this slow fails rather than hangs
readers = 4
board_account = 65534  # the account a root run acts as on the boards here


def settings(graph):
    # Three doors listed, ranked by accesses, no colours.
    return (graph + "\n3\nA\n~\n^\n~\n~\n~\n~\n~\n~\n").encode()


def log_record(name, accesses, seconds, last_used):
    name = name.encode()
    return (name + bytes(22 - len(name)) + struct.pack("<iHI", 0, accesses, seconds)
            + last_used.encode() + bytes(9 - len(last_used)))


def history_record(at, name, kind, seconds=0):
    name = name.encode()
    return struct.pack("<q", at) + name + bytes(22 - len(name)) + kind.encode() + b"\0" + struct.pack(
        "<IH", seconds, 0) + b"\0\0"


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read_whole(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        pieces = []
        while True:
            piece = os.read(fd, 1 << 16)
            if not piece:
                return b"".join(pieces)
            pieces.append(piece)
    finally:
        os.close(fd)


def reader(paths, valid, stop, count, results):
    """Reads each file in turn until told to stop; sends back how many reads
    were made, how many times each valid screen was read, how many reads were
    none of them and the first few of those."""
    made, seen, wrong, samples = 0, {}, 0, []
    while not stop.is_set():
        for path in paths:
            try:
                data = read_whole(path)
            except OSError as error:
                data = ("(%s)" % error).encode()
            made += 1
            if data in valid:
                seen[valid[data]] = seen.get(valid[data], 0) + 1
            else:
                wrong += 1
                if len(samples) < 5:
                    samples.append((path, len(data), data[-40:]))
        if made % 1000 < len(paths):
            count.value = made
    count.value = made
    results.put((made, seen, wrong, samples))


def account_can_run(programs):
    """Whether the board's account may run every one of `programs`."""
    child = os.fork()
    if child == 0:
        try:
            os.setgroups([])
            os.setgid(board_account)
            os.setuid(board_account)
            os._exit(0 if all(os.access(p, os.X_OK) for p in programs if os.sep in p) else 1)
        except BaseException:
            os._exit(1)
    return os.waitpid(child, 0)[1] == 0


def quoted(words):
    return " ".join(shlex.quote(word) for word in words)


def main():
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)
            print("FAIL:", what)

    top = tempfile.mkdtemp(prefix="zeb-graphs-")
    board, other, web, saved = (os.path.join(top, name) for name in ("board", "other", "web", "saved"))
    for directory in (board, other, web, saved):
        os.mkdir(directory)
    stat, week = os.path.join(board, "DOORSTAT.ANS"), os.path.join(web, "DOORWEEK.ANS")

    # The listed doors hold the largest figures; the visited ones start far
    # below them and stay there for any number of visits a run makes.
    write(os.path.join(board, "ZEB.CF"), settings(stat))
    write(os.path.join(board, "ZEB.CFL"), log_record("Dragon Hunt Deluxe", 30000, 30000 * 600, "3/1/126")
          + log_record("Space Merchant", 25000, 25000 * 300, "3/2/126") + log_record("Castle Siege", 20000, 20000 * 900,
                                                                                 "3/3/126")
          + log_record("Chess", 1, 60, "1/1/126") + log_record("Poker", 1, 60, "1/1/126")
          + log_record("Go", 1, 60, "1/1/126"))
    write(os.path.join(other, "ZEB.CF"), settings(stat))
    write(os.path.join(other, "ZEB.CFL"), log_record("Frontier Town", 31000, 31000 * 120, "2/9/126")
          + log_record("Star Empire", 24000, 24000 * 240, "2/8/126") + log_record("Gold Rush", 19000, 19000 * 60,
                                                                                   "2/7/126")
          + log_record("Checkers", 1, 60, "1/1/126"))

    # A saved history of three weeks of March 2026: each door busiest in a
    # week of its own, so each period ranks them differently.
    history = b""
    start = 1772323200  # 2026-03-01 00:00:00 UTC
    doors = ["Chess", "Star Traders", "Poker", "Cave Crawl", "Go", "Ski"]
    for day in range(21):
        for i, door in enumerate(doors):
            visits = 1 + (day * (i + 3) + i * i) % 5 + (4 if day // 7 == i % 3 else 0)
            for visit in range(visits):
                at = start + day * 86400 + 3600 * (i + 1) + 60 * visit
                history += history_record(at, door, "I") + history_record(at + 30, door, "O", 60 * (i + 1))
    history_path = os.path.join(saved, "ZEB.CFH")
    write(history_path, history)

    # As root, the runs act as a board's account: every directory here is
    # that account's, as a board's are, where it can run the programs.
    if os.geteuid() == 0 and account_can_run(zeb + zeb_log):
        for directory, _, names in os.walk(top):
            for path in [directory] + [os.path.join(directory, name) for name in names]:
                os.chown(path, board_account, board_account)
        print("as root, in directories of account %d" % board_account)

    env = {"PATH": "/usr/bin:/bin", "TZ": "UTC"}
    env.update({k: os.environ[k] for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS") if k in os.environ})
    board_env = dict(env, ZEB=board + os.sep)
    other_env = dict(env, ZEB=other + os.sep)
    periods = [[], ["--from", "2026-03-01", "--to", "2026-03-07"], ["--from", "2026-03-08", "--to", "2026-03-14"],
               ["--from", "2026-03-15"], ["--to", "2026-03-03"], ["--from", "2026-03-05", "--to", "2026-03-18"]]
    stat_period = ["--from", "2026-03-10", "--to", "2026-03-12"]

    def draw(period, output):
        return zeb_log + ["--graph", output] + period + [history_path]

    # Each writer's screen, drawn alone before any other writer runs.
    week_screens = []
    for period in periods:
        subprocess.run(draw(period, week), env=board_env, check=True)
        week_screens.append(read_whole(week))
    subprocess.run(zeb + ["Checkers", "OUT"], env=other_env, check=True)
    other_screen = read_whole(stat)
    subprocess.run(draw(stat_period, stat), env=board_env, check=True)
    stat_log_screen = read_whole(stat)
    subprocess.run(zeb + ["Chess", "OUT"], env=board_env, check=True)
    board_screen = read_whole(stat)
    screens = week_screens + [other_screen, stat_log_screen, board_screen]
    check(len(set(screens)) == len(screens) and all(screens), "every writer draws a screen of its own")
    if failures:
        sys.exit(f"{len(failures)} failure(s)")

    stop_file = os.path.join(top, "stop")
    writers = [(board_env, [draw(period, week)]) for period in periods]
    writers.append((board_env, [draw(stat_period, stat)]))
    writers += [(board_env, [zeb + [door, "IN"], zeb + [door, "OUT"]]) for door in ("Chess", "Poker", "Go")]
    writers.append((other_env, [zeb + ["Checkers", "IN"], zeb + ["Checkers", "OUT"]]))

    stop = multiprocessing.Event()
    results = multiprocessing.Queue()
    counts = [multiprocessing.Value("q", 0) for _ in range(readers)]
    # Each file's screens by what drew them.
    valid = {week: {screen: "period %d" % i for i, screen in enumerate(week_screens)},
             stat: {other_screen: "the other board", stat_log_screen: "zeb-log", board_screen: "the board"}}
    every_screen = {screen: path + ": " + what for path in valid for screen, what in valid[path].items()}
    reading = [multiprocessing.Process(target=reader, args=([week, stat], every_screen, stop, counts[i], results))
               for i in range(readers)]
    for process in reading:
        process.start()

    began = time.monotonic()
    running = []
    for number, (writer_env, commands) in enumerate(writers):
        errors, passes = (os.path.join(top, "%s%d" % (what, number)) for what in ("errors", "passes"))
        # Each pass runs the commands once and adds a byte to the count of
        # passes; a failed command is noted with its status.
        body = "; ".join('%s >/dev/null 2>>"$errors" || echo "exit $? from %s" >>"$errors"'
                         % (quoted(c), shlex.quote(c[len(emulator)])) for c in commands)
        script = 'while [ ! -e "$stop" ]; do %s; printf . >>"$passes"; done' % body
        running.append((errors, passes, subprocess.Popen(
            ["sh", "-c", script], env=dict(writer_env, stop=stop_file, errors=errors, passes=passes))))

    def passes_made(passes):
        return os.path.getsize(passes) if os.path.exists(passes) else 0

    while time.monotonic() - began < deadline:
        if (sum(c.value for c in counts) >= reads_wanted
                and min(passes_made(passes) for _, passes, _ in running) >= writes_wanted):
            break
        time.sleep(0.1)
    write(stop_file, b"")
    for _, _, process in running:
        process.wait()
    done = [passes_made(passes) for _, passes, _ in running]
    stop.set()
    made, seen, wrong, samples = 0, {}, 0, []
    for _ in reading:
        reads, screens, bad, bad_samples = results.get()
        made += reads
        wrong += bad
        samples += bad_samples
        for what, times in screens.items():
            seen[what] = seen.get(what, 0) + times
    for process in reading:
        process.join()
    took = time.monotonic() - began

    for (errors, _, _), (_, commands), count in zip(running, writers, done):
        what = " ".join(os.path.basename(w) for w in commands[-1][len(emulator):])
        told = open(errors).read() if os.path.exists(errors) else ""
        check(told == "", "%s runs without a failure: %r" % (what, told[:300]))
        check(count >= writes_wanted, "%s replaced its file %d times (at least %d wanted)" % (what, count,
                                                                                           writes_wanted))
    check(made >= reads_wanted, "%d reads (at least %d wanted)" % (made, reads_wanted))
    check(wrong == 0, "%d reads were no writer's whole screen" % wrong)
    for path, length, tail in samples:
        print("  a read of %s: %d bytes, ending %r" % (path, length, tail))
    # The writers took turns: every screen was read at some time.
    for what in sorted(set(every_screen.values()) - set(seen)):
        check(False, "%s was never read" % what)
    check(read_whole(week) in valid[week] and read_whole(stat) in valid[stat], "the last screens are whole")
    # The visits changed no board's screen.
    for door, door_env, screen in (("Chess", board_env, board_screen), ("Checkers", other_env, other_screen)):
        subprocess.run(zeb + [door, "OUT"], env=door_env, check=True)
        check(read_whole(stat) == screen, "the visits to %s leave its board's screen as it was" % door)
    left = sorted(name for name in os.listdir(web) if name != "DOORWEEK.ANS")
    check(left == [], "nothing is left in the web directory: %s" % left)
    left = sorted(name for name in os.listdir(board) if name.startswith(".") and name != ".DOORSTAT.ANS.zeb-spare")
    check(left == [], "no temporary file is left in the board's directory: %s" % left)
    print("%d reads, %d replacements by %d writers in %.1f s" % (made, sum(done), len(writers), took))

    shutil.rmtree(top)
    if failures:
        sys.exit(f"{len(failures)} failure(s)")
    print("every read was one writer's whole screen")


if __name__ == "__main__":
    main()
