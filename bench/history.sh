#!/usr/bin/env bash
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"  # also when started as "sh bench/history.sh"
# Builds zeb-log in Release and times its reports of a year's usage history
# of a busy board: 1,000,000 records (500,000 visits, some 1,370 a day, to
# 30 doors), 40 MB, written by bench/make_history.py. Each report is timed
# with its output sent to /dev/null against cat of the same file, in the
# same hyperfine invocation, round after round (every other round in the
# opposite order), and its peak memory is set against the same report of a
# quiet board's year, 1,000 records. Prints each ratio with its target, its
# spread and a verdict, and the machine's load before and after.
#
#   bench/history.sh            # 7 rounds
#   bench/history.sh --quick    # 3 rounds, fewer runs
#
# Local time is US Eastern, with its summer time (a TZ rule, no time zone
# files needed). Exit status: 0 when every target is met, 1 when one is
# missed or a run fails, 2 for a wrong argument.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=7 runs=20 warmup=3 memory_runs=9
while (($#)); do
  case $1 in
    --quick) rounds=3 runs=10 warmup=2 memory_runs=3 ;;
    *)
      echo "usage: bench/history.sh [--quick]" >&2
      exit 2
      ;;
  esac
  shift
done

# shellcheck source-path=SCRIPTDIR/..
source scripts/deps.sh
zeb_need "${zeb_build_packages[@]}" hyperfine time jq python3

build="build-history-bench"
work="$PWD/$build/history-work"
zeb_bench_zeb_log "$build" "$work"
zeb_log="$work/zeb-log"
export TZ="EST5EDT,M3.2.0,M11.1.0"
echo "== Load before: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 minutes) on $(nproc) cores"

busy="$work/busy.cfh" quiet="$work/quiet.cfh"
python3 bench/make_history.py "$busy" 1000000
python3 bench/make_history.py "$quiet" 1000
# The histories are whole and in order: nothing for --check to report.
for history in "$busy" "$quiet"; do
  "$zeb_log" --history --check "$history" >/dev/null ||
    { echo "bench/history.sh: zeb-log --history --check finds problems in $history" >&2; exit 1; }
done
echo "== $(stat -c %s "$busy") bytes, $(($(stat -c %s "$busy") / 40)) records"

# The reports timed, in the order of the ratios below; cat is the second.
commands=(
  "$zeb_log --history --by week $busy"
  "cat $busy"
  "$zeb_log --history --by day $busy"
  "$zeb_log --history --by week --csv $busy"
  "$zeb_log --history --csv $busy"
)
reversed=()
for ((i = ${#commands[@]} - 1; i >= 0; i--)); do reversed+=("${commands[i]}"); done
log="$work/hyperfine.txt"
: >"$log"
echo "== Timing ($rounds rounds of $runs runs a command)"
for ((round = 1; round <= rounds; round++)); do
  json="$work/reports.$round.json"
  # hyperfine sends each command's output to /dev/null.
  if ((round % 2)); then
    hyperfine -N --style basic --warmup "$warmup" --runs "$runs" --export-json "$json" "${commands[@]}" >>"$log" 2>&1 ||
      { echo "hyperfine failed; its report: $log" >&2; exit 1; }
  else
    hyperfine -N --style basic --warmup "$warmup" --runs "$runs" --export-json "$json" "${reversed[@]}" >>"$log" 2>&1 ||
      { echo "hyperfine failed; its report: $log" >&2; exit 1; }
    jq '.results |= reverse' "$json" >"$json.tmp" && mv "$json.tmp" "$json"
  fi
done

# ratio A B: "ratio low high a_ms b_ms" of commands A and B (bench/ratio.jq).
ratio() {
  jq -rs --argjson a "$1" --argjson b "$2" -f bench/ratio.jq "$work"/reports.*.json
}

# peak_kib HISTORY OPTION...: the median peak resident memory of several runs.
peak_kib() {
  local history=$1
  shift
  for ((i = 0; i < memory_runs; i++)); do
    /usr/bin/time -f %M "$zeb_log" --history "$@" "$history" 2>&1 >/dev/null
  done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l ? "pass" : "FAIL") }'; }
failed=0
row() {  # what, against, measured, spread, medians, target, verdict
  printf '| %-40s | %-26s | %10s | %-13s | %-23s | %-9s | %-4s |\n' "$@"
}
ratio_row() {  # WHAT A TARGET ("-" only reports)
  local median low high a_ms b_ms result="" target=reported
  read -r median low high a_ms b_ms < <(ratio "$2" 1)
  if [[ $3 != - ]]; then
    result=$(verdict "$median" "$3") target="<= $3x"
    [[ $result == pass ]] || failed=1
  fi
  row "$1" "cat of the history" "${median}x" "$low-$high" "$a_ms / $b_ms ms" "$target" "$result"
}
memory_row() {  # WHAT LIMIT-KIB ("-" only reports) OPTION...
  local what=$1 limit=$2 busy_kib quiet_kib growth result="" target=reported
  shift 2
  busy_kib=$(peak_kib "$busy" "$@")
  quiet_kib=$(peak_kib "$quiet" "$@")
  growth=$((busy_kib - quiet_kib))
  if [[ $limit != - ]]; then
    result=$(verdict "$growth" "$limit") target="<= +$((limit / 1024)) MiB"
    [[ $result == pass ]] || failed=1
  fi
  row "$what" "the same, 1,000 records" "$(printf '%+d' "$growth") KiB" "" "$busy_kib / $quiet_kib KiB" \
    "$target" "$result"
}

echo
echo "== zeb-log --history on 1,000,000 records (a year of 30 doors) to /dev/null"
row report against measured spread medians target ""
row "$(printf -- '-%.0s' {1..40})" "$(printf -- '-%.0s' {1..26})" "----------" "-------------" \
  "-----------------------" "---------" "----"
ratio_row "--by week" 0 10
ratio_row "--by day" 2 -
ratio_row "--by week --csv" 3 -
ratio_row "--csv (the whole year)" 4 -
memory_row "peak memory, --by week" 1024 --by week
memory_row "peak memory, --by day" - --by day
echo
echo "== Load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Measured: the median over the rounds of the ratio of the two medians (zeb-log first); spread:"
echo "the lowest and the highest round. Peak memory: GNU time's maximum resident set, the median of"
echo "$memory_runs runs each; the quiet board's 1,000 records span the same year. hyperfine's own reports: $log"
exit "$failed"
