#!/usr/bin/env bash
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"  # also when started as "sh bench/sparse_log.sh"
# Builds zeb-log in Release and shows that the memory it takes does not
# depend on the log's length: --check and --csv run on a log of 30 doors and
# on a sparse log of several GiB (all zero bytes, every record a nameless
# door, so --check reports nearly every one), each under /usr/bin/time.
# Prints each run's peak resident memory and wall time.
#
#   bench/sparse_log.sh             # a sparse log of 6G
#   bench/sparse_log.sh --size 1G   # any size truncate(1) takes, for a quicker look
#
# Exit status: 0 when no run on the sparse log peaks more than 1 MiB above
# the same run on 30 doors, 1 when one does or a run fails, 2 for a wrong
# argument.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: bench/sparse_log.sh [--size SIZE]"
size=6G
while (($#)); do
  case $1 in
    --size)
      [[ $# -ge 2 && $2 =~ ^[0-9]+[KMGT]?$ ]] || { echo "$usage (SIZE as 500M, 6G)" >&2; exit 2; }
      size=$2
      shift
      ;;
    *)
      echo "$usage" >&2
      exit 2
      ;;
  esac
  shift
done

# shellcheck source-path=SCRIPTDIR/..
source scripts/deps.sh
zeb_need "${zeb_build_packages[@]}" time python3

build="build-sparse-log"
work="$PWD/$build/sparse-log-work"
zeb_bench_zeb_log "$build" "$work"
zeb_log="$work/zeb-log"

# 30 doors as zeb writes them (door_record.h): the name NUL-padded to 22
# bytes, start_time, times_accessed, total_seconds little-endian, and the
# date in 9 bytes. No visit is open, so --check finds nothing.
python3 - "$work/doors-30.log" <<'EOF'
import struct, sys
with open(sys.argv[1], "wb") as log:
    for door in range(30):
        name = b"Door %02d" % door
        log.write(name.ljust(22, b"\0") + struct.pack("<iHI", 0, door * 7 + 1, door * 3600) + b"7/4/123".ljust(9, b"\0"))
EOF
truncate -s "$size" "$work/sparse.log"
records=$(($(stat -c %s "$work/sparse.log") / 41))

# measure LOG OPTION EXPECTED-STATUS: sets peak (KiB) and seconds of one run
# with its output thrown away; fails unless the run exits as expected.
measure() {
  local status=0
  /usr/bin/time -o "$work/time.txt" -f "%M %e" "$zeb_log" "$2" "$1" >/dev/null || status=$?
  if ((status != $3)); then
    echo "bench/sparse_log.sh: zeb-log $2 $1 exited with status $status, not $3" >&2
    cat "$work/time.txt" >&2
    exit 1
  fi
  # GNU time puts a line of its own before the figures of a failed command.
  read -r peak seconds < <(tail -n 1 "$work/time.txt")
}

echo "== zeb-log on 30 doors and on a sparse log of $size ($records records)"
printf '| %-24s | %9s | %9s | %9s | %-9s |\n' run "peak KiB" "+KiB" seconds verdict
printf '| %-24s | %9s | %9s | %9s | %-9s |\n' "------------------------" --------- --------- --------- ---------
failed=0
# --check exits 1 on the sparse log: its records all answer to one name.
for run in "--check 0 1" "--csv 0 0"; do
  read -r option small_status sparse_status <<<"$run"
  measure "$work/doors-30.log" "$option" "$small_status"
  small_peak=$peak
  printf '| %-24s | %9s | %9s | %9s | %-9s |\n' "$option, 30 doors" "$peak" "" "$seconds" ""
  measure "$work/sparse.log" "$option" "$sparse_status"
  growth=$((peak - small_peak))
  verdict=pass
  ((growth <= 1024)) || { verdict=FAIL; failed=1; }
  printf '| %-24s | %9s | %+9d | %9s | %-9s |\n' "$option, sparse $size" "$peak" "$growth" "$seconds" "$verdict"
done
echo
echo "Peak: resident memory at its highest (GNU time's %M); +KiB: above the same run on 30 doors,"
echo "at most 1024 to pass. Seconds: wall time, the output sent to /dev/null."
rm -f "$work/sparse.log"
exit "$failed"
