#!/usr/bin/env python3
"""Writes a usage history (ZEB.CFH) of a busy board's year, as zeb adds to it.

    bench/make_history.py FILE RECORDS

RECORDS / 2 visits to 30 doors over the 365 days from 2026-01-01 00:00
(US Eastern time): each door's share of the visits falls with its rank,
most visits start in the evening, and a visit lasts some minutes, ending
before the door's next visit starts, as one visit at a time is open per
door. Every visit is an IN and an OUT record (history_record.h), and the
records of all doors are written in time order. The same arguments give
the same file.
"""
import random
import struct
import sys

DOORS = [
    "LORD", "Trade Wars 2002", "Barren Realms Elite", "Usurper", "Solar Realms Elite",
    "Pimp Wars", "Operation Overkill", "Yankee Trader", "Global War", "Land of Devastation",
    "Star Traders", "Lemonade", "The Pit", "Trivia", "Hangman",
    "Chess", "Backgammon", "Blackjack", "Video Poker", "Tele-Arena",
    "Food Fight", "Exitilus", "Mutants", "Clans", "Darkness",
    "Seaside Checkers", "Jigsaw", "Sysop Chat", "Bulletins", "New Files",
]
YEAR_START = 1767243600  # 2026-01-01 00:00 EST
DAYS = 365
# The share of the visits that start in each hour of the day.
HOURS = [3, 2, 1, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 7, 9, 10, 10, 9, 7, 5]


def main():
    if len(sys.argv) != 3 or not sys.argv[2].isdigit():
        sys.exit("usage: make_history.py FILE RECORDS")
    path, visits = sys.argv[1], int(sys.argv[2]) // 2
    rng = random.Random(visits)
    weights = [1 / (rank + 1) ** 0.5 for rank in range(len(DOORS))]
    doors = rng.choices(range(len(DOORS)), weights, k=visits)
    hours = rng.choices(range(24), HOURS, k=visits)
    starts_of = [set() for _ in DOORS]
    for door, hour in zip(doors, hours):
        starts = starts_of[door]
        while True:  # one visit starts at a time at each door
            start = YEAR_START + rng.randrange(DAYS) * 86400 + hour * 3600 + rng.randrange(3600)
            if start not in starts:
                starts.add(start)
                break
    # (time, order, door, seconds): an IN before an OUT of the same second.
    records = []
    for door, starts in enumerate(starts_of):
        ordered = sorted(starts)
        for start, following in zip(ordered, ordered[1:] + [None]):
            seconds = 60 + int(rng.expovariate(1 / 600))
            if following is not None:
                seconds = min(seconds, following - start - 1)
            records.append((start, 0, door, 0))
            records.append((start + seconds, 1, door, seconds))
    records.sort()
    names = [name.encode("ascii") for name in DOORS]
    pack = struct.Struct("<q22sBBIHH").pack
    with open(path, "wb") as history:
        history.write(b"".join(pack(time, names[door], ord("IO"[order]), 0, seconds, 0, 0)
                               for time, order, door, seconds in records))


if __name__ == "__main__":
    main()
