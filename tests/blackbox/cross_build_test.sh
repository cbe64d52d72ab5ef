#!/usr/bin/env bash
# Plays the same sequence of runs on two copies of the example board, one
# with the Linux zeb built for this machine and one with another build, and
# compares after every run: exit code, console bytes, standard output, the
# names of the files on the board and each file byte for byte (ZEB.CFL,
# the graph file, the lock file).
#
#   cross_build_test.sh LINUX_ZEB WINDOWS_ZEB_EXE [WINE]
#   cross_build_test.sh LINUX_ZEB OTHER_LINUX_ZEB [EMULATOR ARGS...]
#
# The other build is the Windows zeb.exe under Wine, or a Linux zeb built
# for another architecture and run by its emulator (qemu-aarch64-static
# -L /usr/aarch64-linux-gnu, say; none for a build this machine runs).
#
# The two runs of a step happen at different moments, so the one clock-made
# field, start_time of an open visit, is compared only as zero or not zero;
# SET gives exact figures and dates (both runs use UTC and today's date).
# For two Linux builds, ZEB_FAKETIME_LINUX and ZEB_FAKETIME_OTHER (libfaketime
# built for each one's machine; the builds linked dynamically, as a static
# program ignores the preload) give both runs of a step one clock, a minute
# and a second on from the step before, and the log is compared whole.
set -uo pipefail

linux_zeb=$(realpath "$1")
other_zeb=$(realpath "$2")
shift 2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
export WINEDEBUG=${WINEDEBUG:--all}

work=$(mktemp -d "${TMPDIR:-/tmp}/zeb-cross-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/linux" "$work/other" "$work/out"
cp "$source_dir/examples/board/ZEB.CF" "$work/linux/"
cp "$source_dir/examples/board/ZEB.CF" "$work/other/"
# "Linux arm64", say: the system and, for an ELF program, its machine.
build_name() {  # program
  local machine
  [[ $1 == *.exe ]] && { echo Windows; return; }
  machine=$(od -A n -j 18 -N 2 -t u2 "$1" | tr -d ' ')
  case $machine in
    62) echo "Linux x86-64" ;;
    183) echo "Linux arm64" ;;
    40) echo "Linux arm" ;;
    243) echo "Linux riscv64" ;;
    *) echo "Linux (machine $machine)" ;;
  esac
}
linux=$(build_name "$linux_zeb")
other=$(build_name "$other_zeb")
if [[ $other_zeb == *.exe ]]; then
  runner=("${@:-${ZEB_WINE:-/usr/lib/wine/wine64}}")
  # Wine shows the host's root as drive Z:.
  other_board="Z:$(printf '%s' "$work/other/" | tr / '\\')"
  # The Linux build keeps the replaced graph as a hidden spare for the next
  # run; the Windows build has no such file.
  other_spare='^$'
else
  runner=("$@")
  other_board="$work/other/"
  other_spare='\.zeb-spare$'
fi

linux_clock=() other_clock=()
if [[ -n ${ZEB_FAKETIME_LINUX:-} && -n ${ZEB_FAKETIME_OTHER:-} && $other_zeb != *.exe ]]; then
  linux_clock=(LD_PRELOAD="$ZEB_FAKETIME_LINUX")
  other_clock=(LD_PRELOAD="$ZEB_FAKETIME_OTHER")
fi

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
  local names_linux names_other name
  names_linux=$(cd "$work/linux" && ls -A | grep -v '\.zeb-spare$' | sort)
  names_other=$(cd "$work/other" && ls -A | grep -v "$other_spare" | sort)
  if [[ "$names_linux" != "$names_other" ]]; then
    echo "FAIL [$1]: files differ: $linux {$(echo $names_linux)} $other {$(echo $names_other)}"
    return 1
  fi
  for name in $names_linux; do
    if [[ "$name" == ZEB.CFL && ${#linux_clock[@]} -eq 0 ]]; then
      if ! diff <(normalised_log "$work/linux/$name") <(normalised_log "$work/other/$name") >/dev/null; then
        echo "FAIL [$1]: ZEB.CFL differs"
        diff <(od -A d -v -t x1z -w41 "$work/linux/$name") <(od -A d -v -t x1z -w41 "$work/other/$name")
        return 1
      fi
    elif ! cmp -s "$work/linux/$name" "$work/other/$name"; then
      echo "FAIL [$1]: $name differs"
      cmp "$work/linux/$name" "$work/other/$name"
      return 1
    fi
  done
  return 0
}

step() {  # arguments of zeb
  local what="zeb $*"
  local linux_code other_code
  steps=$((steps + 1))
  local clock
  clock="FAKETIME=$(date -u -d "@$((1720094400 + 61 * steps))" '+%F %T')"
  (cd "$work/linux" && env TZ=UTC ZEB="$work/linux/" ${linux_clock[@]+"${linux_clock[@]}" "$clock"} \
     "$linux_zeb" "$@" >"$work/out/linux.stdout" 2>"$work/out/linux.stderr" </dev/null)
  linux_code=$?
  (cd "$work/other" && env TZ=UTC ZEB="$other_board" ${other_clock[@]+"${other_clock[@]}" "$clock"} \
     "${runner[@]}" "$other_zeb" "$@" >"$work/out/other.stdout" 2>"$work/out/other.stderr" </dev/null)
  other_code=$?
  local ok=1
  if [[ $linux_code != "$other_code" ]]; then
    echo "FAIL [$what]: exit code $linux $linux_code, $other $other_code"
    ok=0
  fi
  for stream in stdout stderr; do
    if ! cmp -s "$work/out/linux.$stream" "$work/out/other.$stream"; then
      echo "FAIL [$what]: $stream differs:"
      od -c "$work/out/linux.$stream" | head -5
      od -c "$work/out/other.$stream" | head -5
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

echo "$steps steps, $linux and $other boards identical after each"
