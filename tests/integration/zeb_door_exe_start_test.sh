#!/usr/bin/env bash
# zeb-door.exe under Wine ended by TerminateProcess at every moment of its
# start, 0 to 500 ms after it was started: each time, no zeb-door.exe
# (wrapper or watcher), no zeb.exe, no door and nothing the door started is
# left, and no visit is left open. And a door that ends by itself leaving a
# child running: the child is gone when the wrapper returns. Played by
# wrapper_killer.exe.
#
# usage: zeb_door_exe_start_test.sh ZEB_EXE ZEB_DOOR_EXE WRAPPER_KILLER_EXE WINE   (WINEPREFIX set up by the caller)
# ZEB_DOOR_START_STEP  milliseconds between two moments (default 10; 2 scans
#                      every moment, 251 tries)
set -uo pipefail
zeb_exe=$1
door_exe=$2
killer_exe=$3
wine=$4
step=${ZEB_DOOR_START_STEP:-10}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
windows() { printf 'Z:%s' "${1//\//\\}"; }  # a Linux path as Wine's drive Z: shows it
mkdir -p "$dir/bbs"
cp "$zeb_exe" "$door_exe" "$killer_exe" "$dir/bbs/"
printf '%s\r\n20\r\nM\r\n' "$(windows "$dir/graph.ans")" > "$dir/ZEB.CF"
ZEB="$(windows "$dir")\\"
export ZEB
unset ZEB_PROGRAM ZEB_DOOR_STDERR
killer=$(windows "$dir/bbs/wrapper_killer.exe")
wrapper=$(windows "$dir/bbs/zeb-door.exe")
failures=0
play() {
  (cd "$dir" && timeout 1200 "$wine" "$killer" "$@" | tr -d '\r') || {
    echo "FAIL: wrapper_killer $1"
    failures=$((failures + 1))
  }
}
play start 0 500 "$step" "$(windows "$dir")" "$wrapper"
play leftover 3 "$(windows "$dir")" "$wrapper"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "zeb-door.exe: nothing left at any moment of its start, nothing a door left running"
