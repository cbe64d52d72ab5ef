#!/usr/bin/env bash
# Plays the same sequence of runs on two copies of the example board, one
# with the Linux zeb and one with the Windows zeb.exe under Wine, and
# compares after every run: exit code, console bytes, standard output, the
# names of the files on the board and each file byte for byte (ZEB.CFL,
# the graph file, the lock file).
#
#   cross_build_test.sh LINUX_ZEB WINDOWS_ZEB_EXE [WINE]
#
# The two runs of a step happen at different moments, so the one clock-made
# field, start_time of an open visit, is compared only as zero or not zero;
# SET gives exact figures and dates (both runs use UTC and today's date).
set -uo pipefail

linux_zeb=$(realpath "$1")
windows_zeb=$(realpath "$2")
wine=${3:-${ZEB_WINE:-/usr/lib/wine/wine64}}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
export WINEDEBUG=${WINEDEBUG:--all}

work=$(mktemp -d "${TMPDIR:-/tmp}/zeb-cross-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/linux" "$work/windows" "$work/out"
cp "$source_dir/examples/board/ZEB.CF" "$work/linux/"
cp "$source_dir/examples/board/ZEB.CF" "$work/windows/"
# Wine shows the host's root as drive Z:.
windows_board="Z:$(printf '%s' "$work/windows/" | tr / '\\')"

steps=0

# start_time (bytes 22-25 of each 41-byte record) becomes 1 when not zero.
normalised_log() {
  od -A n -v -t u1 -w41 "$1" | awk '{
    open = ($23 != 0 || $24 != 0 || $25 != 0 || $26 != 0)
    $23 = open; $24 = 0; $25 = 0; $26 = 0
    print
  }'
}

compare_boards() {  # the step's description
  local names_linux names_windows name
  # The Linux build keeps the replaced graph as a hidden spare for the next
  # run; the Windows build has no such file.
  names_linux=$(cd "$work/linux" && ls -A | grep -v '\.zeb-spare$' | sort)
  names_windows=$(cd "$work/windows" && ls -A | sort)
  if [[ "$names_linux" != "$names_windows" ]]; then
    echo "FAIL [$1]: files differ: linux {$(echo $names_linux)} windows {$(echo $names_windows)}"
    return 1
  fi
  for name in $names_linux; do
    if [[ "$name" == ZEB.CFL ]]; then
      if ! diff <(normalised_log "$work/linux/$name") <(normalised_log "$work/windows/$name") >/dev/null; then
        echo "FAIL [$1]: ZEB.CFL differs"
        diff <(od -A d -v -t x1z -w41 "$work/linux/$name") <(od -A d -v -t x1z -w41 "$work/windows/$name")
        return 1
      fi
    elif ! cmp -s "$work/linux/$name" "$work/windows/$name"; then
      echo "FAIL [$1]: $name differs"
      cmp "$work/linux/$name" "$work/windows/$name"
      return 1
    fi
  done
  return 0
}

step() {  # arguments of zeb
  local what="zeb $*"
  local linux_code windows_code
  steps=$((steps + 1))
  (cd "$work/linux" && TZ=UTC ZEB="$work/linux/" "$linux_zeb" "$@" \
     >"$work/out/linux.stdout" 2>"$work/out/linux.stderr" </dev/null)
  linux_code=$?
  (cd "$work/windows" && TZ=UTC ZEB="$windows_board" "$wine" "$windows_zeb" "$@" \
     >"$work/out/windows.stdout" 2>"$work/out/windows.stderr" </dev/null)
  windows_code=$?
  local ok=1
  if [[ $linux_code != "$windows_code" ]]; then
    echo "FAIL [$what]: exit code linux $linux_code, windows $windows_code"
    ok=0
  fi
  for stream in stdout stderr; do
    if ! cmp -s "$work/out/linux.$stream" "$work/out/windows.$stream"; then
      echo "FAIL [$what]: $stream differs:"
      od -c "$work/out/linux.$stream" | head -5
      od -c "$work/out/windows.$stream" | head -5
      ok=0
    fi
  done
  compare_boards "$what" || ok=0
  if ((ok)); then
    echo "ok   [$what] exit $linux_code$( [[ -e $work/linux/DOORSTAT.ANS ]] && echo ', graph compared')"
  else
    # Once the boards differ, the later steps compare nothing useful.
    echo "$steps steps, stopped at the first difference"
    exit 1
  fi
}

step Chess SET 10 5 NOGRAPH
step Poker SET 3 12
step "Weekend Chess Tournament" SET 7 20
step "Star Traders" IN
step "Star Traders" IN NOGRAPH
step Ghost OUT NOGRAPH
step Chess OUT
step Hangman SET 1 250
step "weekend chess tournament" out
step Poker RESET
step "star traders" SET 2 30
step Trivia SET 65535 3 NOGRAPH
step Trivia SET 1 1
step Wraps SET 70000 100000 NOGRAPH
step Backgammon IN NOGRAPH
step Backgammon RESET NOGRAPH
step Chess reset
step Chess START
step Chess
step NewDoor SET
step Hangman Out NoGraph

echo "$steps steps, Linux and Windows boards identical after each"
