#!/usr/bin/env bash
# Builds zeb and plays one evening on a copy of the bundled example board
# (examples/board), then shows what the board's callers would see.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh
zeb_need "${zeb_build_packages[@]}" "${zeb_example_packages[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$zeb_jobs" --target zeb zeb-log >/dev/null
zeb="$PWD/build/src/main/zeb"
# faketime preloads its library, which a static zeb (the Linux default)
# ignores: the evening is played by the dynamically linked build of the
# same program.
if grep -q '^ZEB_STATIC:BOOL=ON$' build/CMakeCache.txt; then
  cmake --build build -j"$zeb_jobs" --target zeb_dynamic >/dev/null
  zeb="$PWD/build/src/main/dynamic/zeb"
fi
zeb_log="$PWD/build/src/main/zeb-log"
# libfaketime plays the evening's clock. It is preloaded directly, as the
# tests do: the faketime command would also set up shared memory that it
# cannot reuse when another program left its own behind in /dev/shm.
faketime_library=$(dpkg-query -L libfaketime | grep '/libfaketime\.so\.1$' | head -n 1)

board="$PWD/build/example-board"
rm -rf "$board"
cp -r examples/board "$board"
cd "$board"
export ZEB="$board/"

at() {  # TIME COMMAND...: runs the command with the clock at TIME that evening
  local time=$1
  shift
  LD_PRELOAD="$faketime_library" FAKETIME="2026-12-22 $time" FAKETIME_NO_CACHE=1 "$@"
}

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
