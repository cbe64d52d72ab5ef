#!/usr/bin/env python3
"""An independent model of one zeb run, written from the description of the
program's behaviour rather than from its code, and a random differential test
that plays many command sequences on the built program and on the model and
compares exit codes, console bytes, the log, the graph and the usage history
(ZEB.CFH, kept in some of the sequences) byte for byte.

usage: zeb_model.py ZEB_BINARY FAKETIME_LIBRARY [SEQUENCES] [SEED] [--emulator PROGRAM ARGS...]
(the emulator runs a zeb built for another architecture; FAKETIME_LIBRARY is
then the library built for that architecture)
"""
import os
import random
import struct
import subprocess
import sys
import tempfile
import time

REC = 41
HREC = 40
SYNTAX = b'Syntax: ZEB "doorname" IN|OUT|RESET|SET [NOGRAPH]\r\n'
CSPACE = b" \t\n\v\f\r"


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def upper(b):
    return b - 32 if 97 <= b <= 122 else b


def atoi(data):
    """C atoi without undefined overflow: value modulo 2^32 as signed."""
    i = 0
    while i < len(data) and data[i] in CSPACE:
        i += 1
    neg = False
    if i < len(data) and data[i] in b"+-":
        neg = data[i] == 0x2D
        i += 1
    v = 0
    while i < len(data) and 48 <= data[i] <= 57:
        v = (v * 10 + data[i] - 48) & 0xFFFFFFFF
        i += 1
    if neg:
        v = (-v) & 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v


def cstr(data):
    n = data.find(b"\0")
    return data if n < 0 else data[:n]


class Record:
    def __init__(self, raw):
        raw = raw + bytes(REC - len(raw))
        self.name = bytearray(raw[0:22])
        self.start, self.times, self.total = struct.unpack("<iHI", raw[22:32])
        self.last = bytearray(raw[32:41])

    def encode(self):
        return bytes(self.name) + struct.pack("<iHI", self.start, self.times, self.total) + bytes(self.last)

    def name_text(self):
        return cstr(bytes(self.name))

    def last_text(self):
        return cstr(bytes(self.last))


def records(log):
    return [Record(log[i:i + REC]) for i in range(0, len(log), REC)]


def matches(rec, name):
    for i in range(20):
        s = rec.name[i]
        g = name[i] if i < len(name) else 0
        if upper(s) != upper(g):
            return False
        if s == 0:
            return True
    return True


def parse_settings(data):
    """None when the file holds no word."""
    text = bytearray()
    for b in data:
        if b == 0x1A:
            break
        if b != 0x0D:
            text.append(b)
    pos = 0
    while pos < len(text) and text[pos] in CSPACE:
        pos += 1
    if pos == len(text):
        return None
    start = pos
    while pos < len(text) and text[pos] not in CSPACE:
        pos += 1
    s = {"graph": bytes(text[start:pos]), "max_rows": 0, "by_time": False,
         "colors": [b""] * 6, "lens": [0] * 6}
    buf = bytearray(80)

    def readline():
        nonlocal pos
        if pos == len(text):
            return False
        n = 0
        while n < 79 and pos < len(text):
            c = text[pos]
            pos += 1
            buf[n] = c
            n += 1
            if c == 10:
                break
        buf[n] = 0
        return True

    if not readline():
        return s
    if not readline():
        return s
    v = atoi(cstr(bytes(buf))) & 0xFFFF
    s["max_rows"] = v - 0x10000 if v >= 0x8000 else v
    if not readline():
        return s
    s["by_time"] = upper(buf[0]) == ord("M")
    if not readline():
        return s
    term = buf[0]
    if not readline():
        return s
    esc = buf[0]
    for k in range(6):
        if not readline():
            return s
        copied = bytearray()
        p = 0
        while p < 19:
            if buf[p] == esc:
                buf[p] = 27
            copied.append(buf[p])
            if buf[p] == term:
                break
            p += 1
        s["lens"][k] = p
        s["colors"][k] = cstr(bytes(copied[:p]))
    return s


def graph(settings, log):
    recs = records(log)
    name_width = 10
    table = []
    maximum = f32(0.0)
    for i, r in enumerate(recs):
        name_width = max(name_width, len(r.name_text()))
        a = r.times or 1
        if settings["by_time"]:
            v = f32(f32(float(r.total)) + (1.0 - 1.0 / a))
        else:
            v = f32(a + (1.0 - 1.0 / r.total)) if r.total > 0 else f32(float(a))
        table.append((v, i))
        if a > maximum:
            maximum = f32(float(a))
        m = f32((r.total // a) / 60.0)
        if m > maximum:
            maximum = m
    n = len(table)
    for i in range(n):
        best, pick = 0.0, i
        for j in range(i, n):
            if table[j][0] > best:
                best, pick = table[j][0], j
        table[i], table[pick] = table[pick], table[i]
    rows = n if n <= settings["max_rows"] else settings["max_rows"]
    bar_width = 66 - name_width
    scale = f32(bar_width / maximum) if maximum > 0 else 0.0
    hc, nc, ac, lc, mc, cc = settings["colors"]
    hl, _, al, _, ml, _ = settings["lens"]

    def ljust(t, w):
        return t + b" " * max(0, w - len(t))

    out = hc + b"Tallyvane ver 1.04\n" + b"Door usage tally for this board\n"
    out += b"\n" + hc + ljust(b"Door Name", name_width) + b"  "
    out += ac + b"Times Accessed " + hc + b"/" + mc + b" "
    out += ljust(b"Average Minutes", bar_width - 17) + lc + b"Last Used\n"
    for k in range(max(rows, 0)):
        r = Record(log[table[k][1] * REC:table[k][1] * REC + REC])
        a = r.times or 1
        mu = (r.total // a) // 60
        abar = int(a * scale)
        mbar = int(mu * scale)
        out += nc + ljust(r.name_text(), name_width) + ac + b"  "
        out += bytes(0xDC if c <= abar else 0x20 for c in range(1, bar_width + 1))
        out += lc + b" " + r.last_text() + b"\n"

        def s16(x):
            x &= 0xFFFF
            return str(x - 0x10000 if x >= 0x8000 else x).encode()

        label = hc + b"[" + ac + s16(a) + hc + b"/" + mc + s16(mu) + hc + b"]"
        out += ljust(label, name_width + 3 * hl + al + ml + 1) + b" " + mc
        out += bytes(0xDF if c <= mbar else 0x20 for c in range(1, bar_width + 1)) + b"\n"
    out += cc + b" \n"
    return out.replace(b"\n", b"\r\n")


def history_record(now, rec, kind, seconds=0, count=0):
    """A usage-history record: time, the name as the log stores it, kind,
    seconds, count."""
    return struct.pack("<q", now) + bytes(rec.name) + kind + b"\0" + struct.pack("<IH", seconds, count) + bytes(2)


def add_to_history(board, record):
    """Appended after the last whole record, where the sysop keeps one."""
    if board.get("history") is not None:
        h = board["history"]
        board["history"] = h[:len(h) - len(h) % HREC] + record


def run_model(board, args, now):
    """One run against the files in `board` (a dict); returns (exit, console)."""
    log_path = board["dir"] + b"/ZEB.CFL"
    log = board.setdefault("log", b"")
    arg = lambda i: args[i] if i < len(args) else None
    words = {b"IN": "IN", b"OUT": "OUT", b"RESET": "RESET", b"SET": "SET"}
    action = words.get(bytes(upper(c) for c in arg(1))) if arg(1) is not None else None
    nograph = arg(2) is not None and bytes(upper(c) for c in arg(2)) == b"NOGRAPH"
    if action is None:
        return 2, SYNTAX
    name = arg(0)[:20]
    recs = records(log)
    pos = None
    for i, r in enumerate(recs):
        if matches(r, name):
            pos, rec = i * REC, r
            break
    if pos is None:
        pos = len(recs) * REC
        rec = Record(name + bytes(22 - len(name)))
        log = log + bytes(pos - len(log)) + rec.encode()
        board["log"] = log
    tm = time.gmtime(now)
    date = ("%d/%d/%d" % (tm.tm_mon, tm.tm_mday, tm.tm_year - 1900)).encode()[:9]
    if action == "IN":
        rec.start = ((now & 0xFFFFFFFF) ^ 0x80000000) - 0x80000000
        rec.times = (rec.times + 1) & 0xFFFF
        rec.last = bytearray(date + bytes(9 - len(date)))
        add_to_history(board, history_record(now, rec, b"I"))
    elif action == "OUT":
        if rec.start != 0:
            d = ((now - rec.start) & 0xFFFFFFFF)
            d = d - (1 << 32) if d >= 1 << 31 else d
            if d > 0:
                rec.total = (rec.total + d) & 0xFFFFFFFF
            rec.start = 0
            add_to_history(board, history_record(now, rec, b"O", max(d, 0)))
    elif action == "RESET":
        rec.start = rec.times = rec.total = 0
        add_to_history(board, history_record(now, rec, b"R"))
    else:
        if arg(2) is None:
            return 4, b""
        count = atoi(arg(2)) & 0xFFFF
        minutes = atoi(arg(3)) if arg(3) is not None else 0
        rec.start, rec.times = 0, count
        rec.total = (60 * (minutes & 0xFFFFFFFF) * count) & 0xFFFFFFFF
        rec.last = bytearray(date + bytes(9 - len(date)))
        add_to_history(board, history_record(now, rec, b"S", rec.total, count))
        action = "OUT"
    log = log[:pos] + rec.encode() + log[pos + REC:]
    if action == "RESET":
        log = b"".join(r.encode() for r in records(log) if r.times != 0)
    board["log"] = log
    if action == "IN" or nograph:
        return 0, b""
    if board.get("settings") is None:
        return 1, b"Can't Locate " + board["dir"] + b"/ZEB.CF\r\n"
    settings = parse_settings(board["settings"])
    if settings is None:
        return 1, b"No Graph File Named in " + board["dir"] + b"/ZEB.CF\r\n"
    board["graph"] = (settings["graph"], graph(settings, log))
    return 0, b""


# ---------------------------------------------------------------------------
# Random boards and command lines.

NAMES = [b"Chess", b"CHESS", b"chess", b"Poker", b"Star Traders", b"Weekend Chess Tournament",
         b"Weekend Chess TournaX", b"\x84rger", b"\x8Erger", b"Go", b"", b"a" * 25, b"Tab\tDoor"]
ACTIONS = [b"IN", b"in", b"Out", b"OUT", b"RESET", b"reset", b"SET", b"set", b"START", b""]


def random_number_word(rnd):
    return rnd.choice([b"0", b"1", b"10", b"-1", b"65535", b"65537", b"4294967301", b" +7", b"12abc",
                       b"abc", b"-2147483648", b"99999", str(rnd.randrange(0, 2000)).encode(), b"NOGRAPH"])


def random_args(rnd):
    args = [rnd.choice(NAMES)]
    if rnd.random() < 0.97:
        args.append(rnd.choice(ACTIONS))
        if rnd.random() < 0.6:
            args.append(b"NOGRAPH" if rnd.random() < 0.3 else random_number_word(rnd))
            if rnd.random() < 0.6:
                args.append(random_number_word(rnd))
    return args


def random_color(rnd, term, esc):
    body = bytes(rnd.choice([esc, ord("["), ord("1"), ord(";"), ord("3"), ord("m"), ord("x"), 0x82]) or ord("x")
                 for _ in range(rnd.randrange(0, 25)))
    return body + (bytes([term]) if rnd.random() < 0.75 else b"") + (b" remark" if rnd.random() < 0.3 else b"")


def random_settings(rnd):
    if rnd.random() < 0.05:
        return None
    if rnd.random() < 0.05:
        # Garbage, but with no '/' or NUL that would send the graph elsewhere,
        # and short enough that its first word can name a file (a name of
        # more than 255 bytes cannot be created: exit 9, not modelled).
        return bytes(rnd.randrange(256) for _ in range(rnd.randrange(0, 250))).replace(b"/", b"x").replace(b"\0", b"x")
    term = rnd.choice([ord("~"), ord("|"), 10, 27])
    esc = rnd.choice([ord("^"), ord("~"), 10, 27])
    lines = [b"  graph.ans  the graph", rnd.choice([b"20", b"3", b"0", b"-1", b"12abc", b" 2", b"100000"]),
             rnd.choice([b"M", b"m", b"Minutes", b"A", b"", b"x"]),
             b"" if term == 10 else bytes([term]), b"" if esc == 10 else bytes([esc])]
    lines += [random_color(rnd, term, esc) for _ in range(6)]
    if rnd.random() < 0.1:
        lines[rnd.randrange(5, 11)] = b"y" * rnd.randrange(70, 90)
    if rnd.random() < 0.1:
        lines.insert(0, b"")
    if rnd.random() < 0.15:
        lines = lines[:rnd.randrange(1, 11)]
    end = b"\r\n" if rnd.random() < 0.3 else b"\n"
    data = end.join(lines) + (end if rnd.random() < 0.8 else b"")
    if rnd.random() < 0.05:
        data += b"\x1a trailing"
    return data


def random_log(rnd):
    log = b""
    # Mostly a few doors; now and then enough that the ranking must leave
    # most of them unlisted (three rows, say, of sixty doors).
    for _ in range(rnd.randrange(0, 6) if rnd.random() < 0.8 else rnd.randrange(6, 60)):
        name = rnd.choice(NAMES)[:20] if rnd.random() < 0.9 else b"N" * 22
        rec = Record(name + bytes(22 - len(name)))
        rec.times = rnd.choice([0, 1, 2, 5, 65535, rnd.randrange(0, 100)])
        rec.total = rnd.choice([0, 60, 600, 2700, 2**20, 2**24 + 3, 2**32 - 1, rnd.randrange(0, 100000)])
        rec.start = rnd.choice([0, 0, 1700000000])
        rec.last = bytearray(b"7/4/123\0\0")
        log += rec.encode()
    if log and rnd.random() < 0.15:
        log = log[:-rnd.randrange(1, 41)]
    return log


def random_history(rnd):
    """None (the sysop keeps none) in half the boards; else a few records of
    any bytes, now and then with a torn tail."""
    if rnd.random() < 0.5:
        return None
    history = bytes(rnd.randrange(256) for _ in range(HREC * rnd.choice([0, 0, 1, 3])))
    if rnd.random() < 0.25:
        history += bytes(rnd.randrange(256) for _ in range(rnd.randrange(1, HREC)))
    return history


def fake_time(seconds):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(seconds))


def main():
    argv, emulator = sys.argv, []
    if "--emulator" in argv:
        at = argv.index("--emulator")
        argv, emulator = argv[:at], argv[at + 1:]
    zeb, faketime = argv[1], argv[2]
    sequences = int(argv[3]) if len(argv) > 3 else 200
    seed = int(argv[4]) if len(argv) > 4 else 20261222
    rnd = random.Random(seed)
    # The histories are drawn apart, so that a seed plays the same runs
    # whether or not their boards keep one.
    history_rnd = random.Random(seed + 1)
    runs = 0
    for seq in range(sequences):
        with tempfile.TemporaryDirectory() as tmp:
            board = {"dir": tmp.encode(), "settings": random_settings(rnd), "log": random_log(rnd)}
            if board["settings"] is not None:
                with open(os.path.join(tmp, "ZEB.CF"), "wb") as f:
                    f.write(board["settings"])
            with open(os.path.join(tmp, "ZEB.CFL"), "wb") as f:
                f.write(board["log"])
            board["history"] = random_history(history_rnd)
            if board["history"] is not None:
                with open(os.path.join(tmp, "ZEB.CFH"), "wb") as f:
                    f.write(board["history"])
            now = rnd.choice([915148800, 1688472000, 978220800, 2147480000]) + rnd.randrange(0, 3600)
            played = []
            for step in range(rnd.randrange(1, 12)):
                now += rnd.choice([0, 1, 59, 300, 3600, 86400, -120])
                args = random_args(rnd)
                env = {"ZEB": tmp + "/", "PATH": "/usr/bin:/bin", "TZ": "UTC", "LD_PRELOAD": faketime,
                       "FAKETIME": fake_time(now)}
                # A sanitizer build's settings reach the program under test too.
                env.update({k: os.environ[k] for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS") if k in os.environ})
                real = subprocess.run(emulator + [zeb.encode()] + args, env=env, cwd=tmp, capture_output=True)
                runs += 1
                expected_code, expected_console = run_model(board, args, now)
                played.append((fake_time(now), args))
                with open(os.path.join(tmp, "ZEB.CFL"), "rb") as f:
                    real_log = f.read()
                problems = []
                if real.returncode != expected_code:
                    problems.append("exit %d, expected %d" % (real.returncode, expected_code))
                if real.stderr != expected_console:
                    problems.append("console %r, expected %r" % (real.stderr, expected_console))
                if real.stdout:
                    problems.append("wrote to standard output")
                if real_log != board["log"]:
                    problems.append("log %r, expected %r" % (real_log, board["log"]))
                try:
                    with open(os.path.join(tmp, "ZEB.CFH"), "rb") as f:
                        real_history = f.read()
                except FileNotFoundError:
                    real_history = None
                if real_history != board["history"]:
                    problems.append("history %r, expected %r" % (real_history, board["history"]))
                if "graph" in board:
                    name, expected = board.pop("graph")
                    try:
                        with open(os.path.join(tmp.encode(), name), "rb") as f:
                            real_graph = f.read()
                    except OSError as e:
                        real_graph = repr(e).encode()
                    if real_graph != expected:
                        problems.append("graph %r, expected %r" % (real_graph, expected))
                if problems:
                    print("sequence %d (seed %d) differs at step %d" % (seq, seed, step))
                    print("settings: %r" % board["settings"])
                    for when, a in played:
                        print("  %s  zeb %s" % (when, b" ".join(a)))
                    for p in problems:
                        print("  " + p)
                    sys.exit(1)
    print("model: %d random sequences, %d runs, every exit code, message, log, graph and history as modelled"
          % (sequences, runs))


if __name__ == "__main__":
    main()
