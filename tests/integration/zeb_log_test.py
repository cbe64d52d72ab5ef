#!/usr/bin/env python3
"""zeb-log against logs that zeb itself wrote: --json and --csv hold every
field (the log can be rebuilt from them byte for byte), and --check finds
the damage a log can carry.

usage: zeb_log_test.py ZEB_BINARY ZEB_LOG_BINARY [--emulator PROGRAM ARGS...]
(the emulator runs programs built for another architecture)
"""
import csv
import io
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

arguments, emulator = sys.argv, []
if "--emulator" in arguments:
    at = arguments.index("--emulator")
    arguments, emulator = arguments[:at], arguments[at + 1:]
zeb, zeb_log = emulator + [arguments[1]], emulator + [arguments[2]]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def unescape(shown):
    """The text zeb-log's table and CSV show as \\xHH and \\\\, as it was."""
    return re.sub(r"\\(x[0-9a-f]{2}|\\)", lambda m: "\\" if m[1] == "\\" else chr(int(m[1][1:], 16)), shown)


def terminal_controls(output):
    """The control bytes in output, which a terminal would act on."""
    return [b for b in output if b < 0x20 or b == 0x7F]


def rebuild(rows):
    """The log bytes that rows of (name, start, accesses, seconds, last_used) stand for."""
    out = b""
    for name, start, accesses, seconds, last_used in rows:
        name_bytes = name.encode("cp437")
        date = last_used.encode("cp437")
        out += (name_bytes + bytes(22 - len(name_bytes)) + struct.pack("<iHI", start, accesses, seconds)
                + date + bytes(9 - len(date)))
    return out


with tempfile.TemporaryDirectory() as board:
    env = {"ZEB": board + os.sep, "PATH": "/usr/bin:/bin", "TZ": "UTC"}
    # A sanitizer build's settings reach the programs under test too.
    env.update({k: os.environ[k] for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS") if k in os.environ})
    with open(os.path.join(board, "ZEB.CF"), "w") as f:
        f.write(os.path.join(board, "graph.ans") + "\n20\nM\n")
    names = [b"Chess", b"Star Traders", b"Caf\x82 \x84rger", b'Say "hi", all', b"Back\\slash",
             b"\xdc\xdf\xb0\xb1\xb2 blocks", b"Tab\there", b"A" * 30,
             # A title change and a screen clear, as a hostile name would carry them.
             b"\x1b]0;owned\x07", b"\x1b[2J\x7fgone"]
    for i, name in enumerate(names):
        subprocess.run(zeb + [name, b"SET", str(i + 1).encode(), str(7 * i).encode()],
                       env=env, check=True)
    subprocess.run(zeb + [b"Open visit", b"IN"], env=env, check=True)
    subprocess.run(zeb + [b"Never entered", b"OUT", b"NOGRAPH"], env=env, check=True)
    with open(os.path.join(board, "ZEB.CFL"), "rb") as f:
        log = f.read()

    records = json.loads(subprocess.run(zeb_log + ["--json"], env=env, check=True, capture_output=True).stdout)
    check(len(records) == len(names) + 2, "one JSON object per record")
    check(rebuild((r["name"], r["start_time"], r["times_accessed"], r["total_seconds"], r["last_used"])
                  for r in records) == log, "the log rebuilt from --json is byte for byte the log")
    check(records[2]["name"] == "Café ärger", "code page 437 names come out as UTF-8")
    check(records[-1]["effective_accesses"] == 1 and records[-1]["times_accessed"] == 0,
          "a door never entered counts as one access")
    check(records[1]["average_minutes"] == 7, "average minutes are whole minutes per access")

    raw_csv = subprocess.run(zeb_log + ["--csv", os.path.join(board, "ZEB.CFL")], check=True,
                             capture_output=True).stdout
    text = raw_csv.decode("utf-8")
    rows = list(csv.DictReader(io.StringIO(text, newline="")))
    check(rebuild((unescape(r["name"]), int(r["start_time"]), int(r["times_accessed"]), int(r["total_seconds"]),
                   unescape(r["last_used"])) for r in rows) == log,
          "the log rebuilt from --csv (escapes undone) is byte for byte the log")

    raw_table = subprocess.run(zeb_log, env=env, check=True, capture_output=True).stdout
    table = raw_table.decode("utf-8")
    check("Star Traders" in table and "Café ärger" in table, "the table lists the doors")
    for shown in ["\\x1b]0;owned\\x07", "\\x1b[2J\\x7fgone", "Tab\\x09here", "Back\\\\slash"]:
        check(shown in table and shown in text, "table and CSV show " + shown)
    check(not terminal_controls(raw_table.replace(b"\n", b"")), "no control character reaches the table")
    check(not terminal_controls(raw_csv.replace(b"\r\n", b"")), "no control character reaches the CSV")
    check(records[8]["name"] == "\x1b]0;owned\x07", "--json keeps the name, in JSON's own escapes")

    clean = subprocess.run(zeb_log + ["--check"], env=env, capture_output=True)
    check(clean.returncode == 0, "--check passes a log zeb wrote")

    hostile = os.path.join(board, "hostile")
    with open(hostile, "wb") as f:
        f.write(log[8 * 41:9 * 41] + log[8 * 41:9 * 41])
    result = subprocess.run(zeb_log + ["--check", hostile], capture_output=True)
    check(b"record 1 (\\x1b]0;owned\\x07): record 0 already has this name" in result.stdout
          and not terminal_controls(result.stdout.replace(b"\n", b"")), "--check shows names escaped too")

    damaged = os.path.join(board, "damaged")
    stale = struct.pack("<iHI", 1000, 1, 0) + b"1/1/100\0\0"
    with open(damaged, "wb") as f:
        f.write(log[:41] + b"X" * 22 + stale + log[:41] + log[41:61])
    result = subprocess.run(zeb_log + ["--check", damaged], capture_output=True)
    report = result.stdout.decode("utf-8")
    check(result.returncode == 1, "--check fails a damaged log")
    for problem in ["no NUL", "a visit has been open since 1970-01-01 00:16:40 UTC", "record 0 already has this name",
                    "torn, only 20 of 41 bytes"]:
        check(problem in report, "--check reports: " + problem)

    missing = subprocess.run(zeb_log + [os.path.join(board, "nothing")], capture_output=True)
    check(missing.returncode == 3 and b"cannot read" in missing.stderr, "a missing log is reported")
    check(subprocess.run(zeb_log + ["--bogus"], capture_output=True).returncode == 2, "unknown option")
    # Output that cannot be written has an exit status of its own, whether
    # it is the usage or the log.
    if os.path.exists("/dev/full"):
        with open("/dev/full", "wb") as full:
            for words in (["--help"], ["--csv"]):
                unwritten = subprocess.run(zeb_log + words, env=env, stdout=full, stderr=subprocess.PIPE)
                check(unwritten.returncode == 4 and unwritten.stderr == b"zeb-log: cannot write the output\n",
                      "zeb-log " + words[0] + " to a full disk exits with status 4")
    else:
        print("no /dev/full here: the exit status of output that cannot be written is not tested")

    # A log of three blocks of reading, its last record torn in its count:
    # the records are numbered on across the blocks, the torn one is
    # completed with zero bytes, and the output runs to many pieces.
    rows = [("D%04d" % i, 0, i % 65536, 60 * i, "1/%d/123" % (i % 28 + 1)) for i in range(2500)]
    long_log = rebuild(rows) + rebuild([("Chess", 0, 4, 2700, "7/4/123")])[:27]
    long_path = os.path.join(board, "long")
    with open(long_path, "wb") as f:
        f.write(long_log)
    records = json.loads(subprocess.run(zeb_log + ["--json", long_path], check=True, capture_output=True).stdout)
    check([r["record"] for r in records] == list(range(2501)), "--json numbers every record of a long log")
    check(rebuild((r["name"], r["start_time"], r["times_accessed"], r["total_seconds"], r["last_used"])
                  for r in records[:-1]) == long_log[:-27], "a long log rebuilt from --json is the log")
    check(records[-1]["name"] == "Chess" and records[-1]["times_accessed"] == 4 and records[-1]["total_seconds"] == 0
          and records[-1]["torn"] and not any(r["torn"] for r in records[:-1]),
          "a torn last record reads with its missing bytes zero")
    long_csv = subprocess.run(zeb_log + ["--csv", long_path], check=True, capture_output=True).stdout
    csv_rows = list(csv.DictReader(io.StringIO(long_csv.decode("utf-8"), newline="")))
    check([int(r["record"]) for r in csv_rows] == list(range(2501)) and csv_rows[-1]["times_accessed"] == "4",
          "--csv lists every record of a long log")
    long_table = subprocess.run(zeb_log + [long_path], check=True, capture_output=True).stdout.decode("utf-8")
    check(len(long_table.splitlines()) == 2502 and " D2499 " in long_table, "the table lists every record of a long log")
    result = subprocess.run(zeb_log + ["--check", long_path], capture_output=True)
    check(result.returncode == 1 and result.stdout == b"record 2500 (Chess): torn, only 27 of 41 bytes\n"
          b"2501 records, 1 problems\n", "--check of a long log finds its torn last record")
    empty = os.path.join(board, "empty")
    open(empty, "wb").close()
    check(subprocess.run(zeb_log + ["--json", empty], capture_output=True).stdout == b"[]\n"
          and subprocess.run(zeb_log + ["--check", empty], capture_output=True).stdout == b"0 records, 0 problems\n",
          "an empty log has no records")

    # A read that fails part of the way: what was read is printed, then the
    # failure, and the output does not end as a whole log's would.
    strace = shutil.which("strace", path="/usr/bin:/bin")
    if strace and not emulator:
        # A sanitizer build's leak check cannot work under a tracer.
        traced_env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
        for option in ["--csv", "--json", "--check"]:
            whole = subprocess.run(zeb_log + [option, long_path], capture_output=True).stdout
            result = subprocess.run([strace, "-o", "/dev/null", "-qq", "-P", long_path, "-e", "trace=pread64",
                                     "-e", "inject=pread64:error=EIO:when=2"] + zeb_log + [option, long_path],
                                    env=traced_env, capture_output=True)
            check(result.returncode == 3 and result.stderr == ("zeb-log: cannot read %s beyond its first 1024 records "
                                                               "(Input/output error); the output stops there\n"
                                                               % long_path).encode(),
                  option + ": a failed read mid-log is reported after the records before it")
            if option == "--csv":
                check(result.stdout.count(b"\r\n") == 1 + 1024, "--csv: every record before a failed read is printed")
            check(whole.startswith(result.stdout) and not result.stdout.endswith(b"]\n")
                  and b"records," not in result.stdout, option + ": what was read is printed as it would be, "
                  "and the output does not end as a whole log's")
        # The history's reports alike, written out period by period: what
        # was written stays, and the output stops there. The chart, written
        # whole or not at all, is not written.
        history_path = os.path.join(board, "long.cfh")
        with open(history_path, "wb") as f:
            f.write(b"".join(struct.pack("<q22sBBIHH", 1767268800 + 600 * i, b"D%d" % (i % 7), ord("IO"[i % 2]), 0,
                                         300 * (i % 2), 0, 0) for i in range(3000)))
        for options in (["--by", "day"], ["--by", "day", "--csv"], ["--by", "day", "--json"],
                        ["--chart", os.path.join(board, "long.svg"), "--by", "day"]):
            what = " ".join(["--history"] + options)
            whole = subprocess.run(zeb_log + ["--history"] + options + [history_path], env=env,
                                   capture_output=True).stdout
            if "--chart" in options:
                os.remove(options[1])
            result = subprocess.run([strace, "-o", "/dev/null", "-qq", "-P", history_path, "-e", "trace=pread64",
                                     "-e", "inject=pread64:error=EIO:when=2"] + zeb_log + ["--history"] + options
                                    + [history_path], env=dict(traced_env, TZ="UTC"), capture_output=True)
            then = "nothing is shown" if "--chart" in options else "the output stops there"
            check(result.returncode == 3 and result.stderr == ("zeb-log: cannot read %s beyond its first 1024 records "
                                                               "(Input/output error); %s\n"
                                                               % (history_path, then)).encode(),
                  what + ": a failed read mid-history is reported after the output before it")
            if "--chart" in options:
                check(result.stdout == b"" and not os.path.exists(options[1]), what + ": no chart is written")
            else:
                # 1,024 records of 10 minutes each: the first 7 days are over.
                check(whole.startswith(result.stdout) and b"2026-01-07" in result.stdout
                      and b"2026-01-08" not in result.stdout and not result.stdout.endswith(b"]\n"),
                      what + ": the periods read before the failure are written as they would be, no more")
    else:
        print("skipped: a failed read mid-log (needs strace, and no emulator)")

    # Paths and arguments reach the console escaped, backslashes as they are.
    hostile_path = os.path.join(board, "C:\\BBS\\\x1b]0;owned\x07\n\x9b2J.CFL").encode()
    missing = subprocess.run(zeb_log + [hostile_path], capture_output=True)
    check(missing.returncode == 3 and b"cannot read " + board.encode() + b"/C:\\BBS\\\\x1b]0;owned\\x07\\x0a\\xc2\\x9b2J.CFL ("
          in missing.stderr and not terminal_controls(missing.stderr[:-1]) and b"\x9b" not in missing.stderr,
          "a path in a message is escaped")
    bogus = subprocess.run(zeb_log + [b"--\x1b[2J\x9b"], capture_output=True)
    check(bogus.returncode == 2 and bogus.stderr.startswith(b"zeb-log: unknown option --\\x1b[2J\\x9b\n"),
          "an unknown option is shown escaped")

    # Answered before any log is looked for, here where there is none.
    nowhere = {"PATH": "/nonexistent", "TZ": "UTC"}
    version = subprocess.run(zeb_log + ["--version"], env=nowhere, cwd=board + "/..", capture_output=True)
    zeb_version = subprocess.run(zeb + ["--version"], env=nowhere, capture_output=True).stdout
    check(version.returncode == 0 and version.stderr == b"" and zeb_version.startswith(b"zeb ")
          and version.stdout == b"zeb-log " + zeb_version[4:], "zeb-log --version prints the version zeb does")
    usage = subprocess.run(zeb_log + ["--help"], env=nowhere, capture_output=True)
    check(usage.returncode == 0 and usage.stdout.startswith(b"usage: zeb-log ") and usage.stderr == b"",
          "zeb-log --help prints the usage")
    with open(os.path.join(board, "ZEB.CFL"), "rb") as f:
        check(f.read() == log, "zeb-log never writes the log")

if failures:
    sys.exit(f"{len(failures)} failure(s)")
print("zeb-log: --json, --csv, table and --check all as expected")
