#!/usr/bin/env python3
"""Writes a planted usage history (ZEB.CFH): one no run of zeb writes, made
to find what zeb-log's reports take of memory and output at their worst.

    bench/make_planted_history.py FILE spread RECORDS
    bench/make_planted_history.py FILE open

spread: RECORDS visits (IN records), each to a door of its own on a day of
its own, one day after another from 2026-01-01 noon (US Eastern time).
open: 10,000 doors each visited on each of 16 days, the latest day first,
so that every one of the days stays open at once with all the doors.
The same arguments give the same file.
"""
import struct
import sys

NOON = 1767286800  # 2026-01-01 12:00 EST
DAY = 86400
PACK = struct.Struct("<q22sBBIHH").pack


def record(time, name):
    return PACK(time, name, ord("I"), 0, 0, 0, 0)


def main():
    if len(sys.argv) == 4 and sys.argv[2] == "spread" and sys.argv[3].isdigit():
        records = (record(NOON + i * DAY, b"Door %d" % i) for i in range(int(sys.argv[3])))
    elif len(sys.argv) == 3 and sys.argv[2] == "open":
        records = (record(NOON + day * DAY + door, b"Door %d" % door) for day in range(15, -1, -1)
                   for door in range(10000))
    else:
        sys.exit("usage: make_planted_history.py FILE spread RECORDS | FILE open")
    with open(sys.argv[1], "wb") as history:
        history.write(b"".join(records))


if __name__ == "__main__":
    main()
