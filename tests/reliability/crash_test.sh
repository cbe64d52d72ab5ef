#!/usr/bin/env bash
# Kills runs of RESET at random moments (SIGKILL, as a power cut or a hung-up
# node would) on a log large enough that many kills land inside the
# compaction, and checks after every kill that the log holds either every
# record it held before or exactly the compacted set: never fewer, never a
# mixture. The board keeps a usage history (ZEB.CFH), which must hold no
# record or the one whole record of this RESET, and that only once the log
# is compacted.
#
# usage: crash_test.sh ZEB_BINARY [KILLS [EMULATOR ARGS...]]
# EMULATOR runs a zeb built for another architecture.
set -euo pipefail
zeb=$1
kills=${2:-200}
emulator=("${@:3}")

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
export ZEB="$dir/"

# record NAME ACCESSES: 41 bytes, no open visit, 60 seconds per access.
record() {
  local name=$1 accesses=$2
  printf '%s' "$name"
  head -c $((22 - ${#name})) /dev/zero
  printf '\0\0\0\0'
  printf "\\x$(printf %02x $((accesses & 255)))\\x$(printf %02x $((accesses >> 8)))"
  printf "\\x$(printf %02x $((accesses * 60 & 255)))\\x$(printf %02x $((accesses * 60 >> 8 & 255)))\\0\\0"
  printf '7/4/123\0\0'
}

# 65,536 records: every second one has no accesses and goes in a compaction.
{ record Kept 3; record Zero 0; } > before
record Kept 3 > after
for _ in $(seq 15); do
  cat before before > doubled && mv doubled before
  cat after after > doubled && mv doubled after
done
[[ $(stat -c %s before) -eq $((65536 * 41)) ]]

# The history's record of the RESET after its time: the name as the log
# stores it, kind R, no seconds, no count.
{ printf Zero; head -c 18 /dev/zero; printf R; head -c 9 /dev/zero; } > reset_tail
[[ $(stat -c %s reset_tail) -eq 32 ]]
# check_history FIRST LAST: ZEB.CFH is empty, or, where the log is compacted,
# that one record, of a moment from FIRST to LAST (calendar seconds; a second
# before FIRST too, as zeb reads the clock that lags by up to a tick).
check_history() {
  local size time
  size=$(stat -c %s ZEB.CFH)
  [[ $size -eq 0 ]] && return 0
  [[ $size -eq 40 ]] && cmp -s ZEB.CFL after && tail -c 32 ZEB.CFH | cmp -s - reset_tail || return 1
  time=$(od -An -t d8 -N 8 ZEB.CFH | tr -d ' ')
  [[ $time -ge $(($1 - 1)) && $time -le $2 ]]
}

# How long one whole RESET takes here, to spread the kills over it.
cp before ZEB.CFL
: > ZEB.CFH
start=$(date +%s%N)
"${emulator[@]}" "$zeb" Zero RESET NOGRAPH
span_us=$(( ($(date +%s%N) - start) / 1000 ))
cmp -s ZEB.CFL after || { echo "an uninterrupted RESET did not compact the log"; exit 1; }
[[ $(stat -c %s ZEB.CFH) -eq 40 ]] && check_history "$((start / 1000000000))" "$(date +%s)" ||
  { echo "an uninterrupted RESET did not add its record to the history"; exit 1; }

whole=0 compacted=0 recorded=0
for ((i = 1; i <= kills; i++)); do
  cp before ZEB.CFL
  : > ZEB.CFH
  first=$(date +%s)
  "${emulator[@]}" "$zeb" Zero RESET NOGRAPH &
  pid=$!
  delay_us=$((RANDOM * RANDOM % (span_us * 3 / 2 + 1)))
  sleep "$(printf '0.%06d' "$delay_us")"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  check_history "$first" "$(date +%s)" ||
    { echo "kill $i after ${delay_us} us left a history of $(stat -c %s ZEB.CFH) bytes that is not the RESET's"; exit 1; }
  [[ -s ZEB.CFH ]] && recorded=$((recorded + 1))
  if cmp -s ZEB.CFL before; then
    whole=$((whole + 1))
  elif cmp -s ZEB.CFL after; then
    compacted=$((compacted + 1))
  else
    echo "kill $i after ${delay_us} us left a log of $(stat -c %s ZEB.CFL) bytes that is neither whole nor compacted"
    exit 1
  fi
done

# A temporary file left by a kill is replaced by the next compaction.
cp before ZEB.CFL
"${emulator[@]}" "$zeb" Zero RESET NOGRAPH
cmp -s ZEB.CFL after && [[ ! -e "ZEB.CF\$" ]] || { echo "the run after the kills did not compact cleanly"; exit 1; }

echo "crash: $kills kills over a RESET of ${span_us} us on 65,536 records:" \
     "$whole left the whole old log, $compacted the compacted one, none anything else;" \
     "$recorded left the RESET's record in the history, none a part of it"
