#!/usr/bin/env bash
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"  # also when started as "sh scripts/example.sh"
# Builds zeb and plays a month of evenings on a copy of the bundled example
# board (examples/board) with the usage history kept, then shows what the
# board's callers would see and what the sysop can read from the history.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh
zeb_no_arguments "scripts/example.sh" "$@"
zeb_need "${zeb_build_packages[@]}" "${zeb_example_packages[@]}"

zeb_build build -DCMAKE_BUILD_TYPE=Release -- zeb zeb-log >/dev/null
# faketime preloads its library, which a static zeb (the Linux default)
# ignores: the evening is played by the dynamically linked build of the
# same program where zeb is static.
zeb=$(zeb_preloadable build)
zeb_log="$PWD/build/src/main/zeb-log"
zeb_log_preloadable="$(dirname "$zeb")/zeb-log"  # the one that takes the evening's clock
# libfaketime plays the evening's clock. It is preloaded directly, as the
# tests do: the faketime command would also set up shared memory that it
# cannot reuse when another program left its own behind in /dev/shm.
faketime_library=$(dpkg-query -L "libfaketime:$(dpkg --print-architecture)" | grep '/libfaketime\.so\.1$' | head -n 1)

board="$PWD/build/example-board"
rm -rf "$board"
cp -r examples/board "$board"
cd "$board"
export ZEB="$board/"

on() {  # DATE TIME COMMAND...: runs the command with the clock at DATE TIME
  local date=$1 time=$2
  shift 2
  LD_PRELOAD="$faketime_library" FAKETIME="$date $time" FAKETIME_NO_CACHE=1 "$@"
}
at() {  # TIME COMMAND...: runs the command with the clock at TIME that evening
  on 2026-12-22 "$@"
}

# The sysop keeps the usage history from 24 November on: four weeks of
# evenings go into it, Star Traders catching on, Trivia going out of
# fashion. Then, before the evening below, the doors' totals are cleared;
# the history keeps the month.
"$zeb_log" --keep-history >/dev/null
clock() { printf '%02d:%02d:00' $(($1 / 60)) $(($1 % 60)); }
for day in $(seq 0 27); do
  date=$(date -u -d "2026-11-24 + $day days" +%F)
  minute=$((19 * 60))
  for door in Chess Trivia "Star Traders" Hangman; do
    case $door in
      Chess) visits=$((day % 3 == 0 ? 2 : 1)) ;;
      Trivia) visits=$((4 - day / 7)) ;;
      "Star Traders") visits=$((1 + day / 7)) ;;
      Hangman) visits=$((day % 4 == 0 ? 1 : 0)) ;;
    esac
    for ((visit = 0; visit < visits; visit++)); do
      on "$date" "$(clock "$minute")" "$zeb" "$door" IN
      minute=$((minute + 5 + (day * 7 + minute) % 25))
      on "$date" "$(clock "$minute")" "$zeb" "$door" OUT NOGRAPH
      minute=$((minute + 3))
    done
  done
done
for door in Chess Trivia "Star Traders" Hangman; do
  at 18:00:00 "$zeb" "$door" RESET NOGRAPH
done

# Each visit: the board runs "zeb DOOR IN" as the caller enters and
# "zeb DOOR OUT" after the door ends.
visit() {  # door, time in, time out
  at "$2" "$zeb" "$1" IN
  at "$3" "$zeb" "$1" OUT
}
visit Chess           19:02:10 19:31:40
visit "Star Traders"  19:05:00 19:47:30
visit Chess           19:40:00 19:52:05
visit Trivia          20:01:00 20:20:00
visit "Star Traders"  20:10:00 20:58:45
visit Chess           21:15:00 21:26:00
visit Hangman         21:30:00 21:34:00

echo "Door log $board/ZEB.CFL (41-byte records), as zeb-log prints it:"
"$zeb_log"
echo
echo "The graph $board/DOORSTAT.ANS, as a caller sees it:"
iconv -f CP437 -t UTF-8 DOORSTAT.ANS
if command -v ansilove >/dev/null; then
  ansilove -q -o DOORSTAT.png DOORSTAT.ANS >/dev/null && echo "Rendered to $board/DOORSTAT.png"
fi
if command -v aha >/dev/null; then
  iconv -f CP437 -t UTF-8 DOORSTAT.ANS | aha --black --ignore-cr --title "Door statistics" >doors.html
  echo "Web page: $board/doors.html"
fi

echo
echo "The usage history $board/ZEB.CFH (40-byte records), by week:"
"$zeb_log" --history --by week
# The callers' screen of the last seven days, drawn as the graph is, and
# the sysop's chart of the month, day by day.
at 23:00:00 "$zeb_log_preloadable" --graph DOORWEEK.ANS --last 7d
echo
echo "The screen of the last seven days $board/DOORWEEK.ANS:"
iconv -f CP437 -t UTF-8 DOORWEEK.ANS
if command -v ansilove >/dev/null; then
  ansilove -q -o DOORWEEK.png DOORWEEK.ANS >/dev/null && echo "Rendered to $board/DOORWEEK.png"
fi
"$zeb_log" --chart doors.svg --by day
echo "Chart of visits and minutes by day, for a browser: $board/doors.svg"
