#!/usr/bin/env python3
"""One board node's share of a network test workload, run on a test machine
as the board's account in the mounted board directory (ZEB names it).

Every zeb run is one JSON line on standard output: the worker, the command,
the exit status, the seconds it took and what zeb printed. The graph
workloads also print what they saw of the graph, as SHA-256 digests.

  worker.py stress ZEB SECONDS WORKER DOOR...      IN then OUT (with the graph), door after door
  worker.py ins ZEB SECONDS WORKER DOOR...         IN (NOGRAPH), door after door
  worker.py resets ZEB SECONDS WORKER DOOR         IN (NOGRAPH) then RESET of the one door
  worker.py graphwrite ZEB SECONDS WORKER GRAPH DOOR...   IN (NOGRAPH), OUT, then the graph as written
  worker.py graphread SECONDS WORKER GRAPH DONE    the graph read whole, again and again (see below)
  worker.py hold SECONDS FILE                      holds byte 0 of FILE locked for SECONDS
  worker.py once ZEB WORKER ARG...                 one run
  worker.py traced ZEB WORKER TRACE ARG...         one run under strace, its lock calls timed in TRACE

graphread reads until the file DONE appears (the writer has ended; DONE
holds the digest of its last screen), and on until it reads that screen,
for at most 10 s more: how long a node kept reading an older screen.
"""
import fcntl
import hashlib
import json
import os
import subprocess
import sys
import time


def emit(record):
    sys.stdout.write(json.dumps(record, sort_keys=True) + "\n")
    sys.stdout.flush()


def run(zeb, worker, *args, prefix=()):
    began = time.monotonic()
    try:
        done = subprocess.run([*prefix, zeb, *args], stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        status, said = done.returncode, (done.stdout + done.stderr).decode("latin-1")
    except subprocess.TimeoutExpired:
        status, said = -1, "no end within 120 s"
    took = time.monotonic() - began
    record = {"w": worker, "door": args[0], "op": args[1], "rc": status, "t": round(took, 6)}
    if status != 0 or said.strip():
        record["msg"] = " ".join(said.split())[:300]
    emit(record)
    return status == 0


def graph_digest(path):
    try:
        with open(path, "rb") as graph:
            screen = graph.read()
    except OSError as error:
        return "unreadable: " + error.strerror, 0, ""
    return hashlib.sha256(screen).hexdigest(), len(screen), screen[-48:].hex()


def main(argv):
    mode = argv[1]
    if mode == "stress":
        zeb, seconds, worker, doors = argv[2], float(argv[3]), argv[4], argv[5:]
        deadline, turn = time.monotonic() + seconds, 0
        while time.monotonic() < deadline:
            door = doors[turn % len(doors)]
            turn += 1
            if run(zeb, worker, door, "IN"):
                run(zeb, worker, door, "OUT")
    elif mode == "ins":
        zeb, seconds, worker, doors = argv[2], float(argv[3]), argv[4], argv[5:]
        deadline, turn = time.monotonic() + seconds, 0
        while time.monotonic() < deadline:
            run(zeb, worker, doors[turn % len(doors)], "IN", "NOGRAPH")
            turn += 1
    elif mode == "resets":
        zeb, seconds, worker, door = argv[2], float(argv[3]), argv[4], argv[5]
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            run(zeb, worker, door, "IN", "NOGRAPH")
            run(zeb, worker, door, "RESET")
    elif mode == "graphwrite":
        zeb, seconds, worker, path, doors = argv[2], float(argv[3]), argv[4], argv[5], argv[6:]
        digest, size, tail = graph_digest(path)
        emit({"w": worker, "graph": digest, "len": size, "tail": tail})
        deadline, turn = time.monotonic() + seconds, 0
        while time.monotonic() < deadline:
            door = doors[turn % len(doors)]
            turn += 1
            if run(zeb, worker, door, "IN", "NOGRAPH") and run(zeb, worker, door, "OUT"):
                digest, size, tail = graph_digest(path)
                emit({"w": worker, "graph": digest, "len": size, "tail": tail})
    elif mode == "graphread":
        seconds, worker, path, done_file = float(argv[2]), argv[3], argv[4], argv[5]
        seen = {}
        deadline = time.monotonic() + seconds + 120
        looked = last = time.monotonic()
        done_at = last_screen = fresh_after = None
        while last < deadline:
            if done_at is None and last - looked > 0.2:
                looked = last
                if os.path.exists(done_file):
                    with open(done_file) as f:
                        last_screen, done_at = f.read().strip(), time.monotonic()
            digest, size, tail = graph_digest(path)
            entry = seen.setdefault(digest, {"n": 0, "len": size, "tail": tail})
            entry["n"] += 1
            last = time.monotonic()
            if done_at is not None:
                if digest == last_screen:
                    fresh_after = round(last - done_at, 3)
                    break
                if last - done_at > 10:
                    break
            time.sleep(0.005)
        emit({"w": worker, "reads": seen, "fresh_after": fresh_after, "ended": done_at is not None})
    elif mode == "hold":
        seconds, path = float(argv[2]), argv[3]
        with open(path, "r+b") as lock_file:
            emit({"waiting": os.getpid()})
            began = time.monotonic()
            fcntl.lockf(lock_file, fcntl.LOCK_EX, 1, 0)
            emit({"held": os.getpid(), "waited": round(time.monotonic() - began, 3)})
            time.sleep(seconds)
            emit({"released": os.getpid()})
    elif mode == "once":
        zeb, worker = argv[2], argv[3]
        run(zeb, worker, *argv[4:])
    elif mode == "traced":
        zeb, worker, trace = argv[2], argv[3], argv[4]
        run(zeb, worker, *argv[5:],
            prefix=("strace", "-f", "--seccomp-bpf", "-ttt", "-T", "-e", "trace=execve,fcntl", "-o", trace))
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main(sys.argv)
