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
# shellcheck source-path=SCRIPTDIR source=zeb_door_exe_lib.sh
source "$(dirname "$0")/zeb_door_exe_lib.sh"
step=${ZEB_DOOR_START_STEP:-10}

zeb_door_exe_board "$1" "$2" "$3" "$4"
play() { zeb_door_exe_play 1200 "$player" "$@" || fail "wrapper_killer $1"; }
play start 0 500 "$step" "$(windows "$dir")" "$wrapper"
play leftover 3 "$(windows "$dir")" "$wrapper"

zeb_door_exe_finish "zeb-door.exe: nothing left at any moment of its start, nothing a door left running"
