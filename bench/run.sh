#!/usr/bin/env bash
# Builds zeb in Release and times whole runs of it against yardsticks timed
# in the same hyperfine invocation, then prints each ratio of medians with
# its target, its spread and a verdict. Each pair is timed in several rounds,
# one hyperfine invocation each, so that a machine whose speed drifts shows
# as spread rather than as a false ratio. The ranking's own Google Benchmark
# runs first; it checks its order against the plain selection sort and stops
# everything when they differ.
#
#   bench/run.sh            # everything
#   bench/run.sh --quick    # fewer runs, for a first look
#
# Exit status: 0 when every target is met, 1 when one is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
ZEB_DEPS="hyperfine time jq libbenchmark-dev" source scripts/deps.sh

rounds=5 small_runs=300 small_warmup=50 large_runs=40 large_warmup=5 memory_runs=9
if [[ ${1:-} == --quick ]]; then
  rounds=3 small_runs=100 small_warmup=20 large_runs=15 large_warmup=3 memory_runs=3
fi

build="build-bench"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEB_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target zeb make_board ranking_benchmark >/dev/null
zeb="$PWD/$build/src/main/zeb"
work="$PWD/$build/bench-work"
rm -rf "$work"
mkdir -p "$work"

echo "== The ranking alone (Google Benchmark)"
"$build/bench/ranking_benchmark" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo

# Boards: the door Chess is the last record of each log and no visit is
# open, so "zeb Chess OUT" scans the whole log, changes nothing and can run
# again and again. IN gets a board of its own, on which it only ever
# rewrites Chess's record.
for board in in-30:30 out-30:30 out-10000:10000 out-100000:100000; do
  mkdir -p "$work/${board%%:*}"
  "$build/bench/make_board" "$work/${board%%:*}" "${board##*:}"
done

# hyperfine's log of every invocation, for a closer look.
log="$work/hyperfine.txt"
: >"$log"

# time_pair NAME HYPERFINE-ARGS... : the two commands in one invocation,
# once per round.
time_pair() {
  local name=$1
  shift
  for ((round = 1; round <= rounds; round++)); do
    hyperfine --style basic --export-json "$work/$name.$round.json" "$@" >>"$log" 2>&1 ||
      { echo "hyperfine failed on $name; its report: $log" >&2; exit 1; }
  done
}

# A run of 30 doors takes about as long as starting a process, so it is timed
# without a shell, with ZEB in the environment.
ZEB="$work/in-30/" time_pair in-30 -N --warmup "$small_warmup" --runs "$small_runs" \
  "$zeb Chess IN" /bin/true
ZEB="$work/out-30/" time_pair out-30 -N --warmup "$small_warmup" --runs "$small_runs" \
  "$zeb Chess OUT" /bin/true
# The two sizes need different boards, so each command sets ZEB in a shell
# and execs zeb from it; hyperfine takes off the shell's own start-up.
time_pair out-sizes --warmup "$large_warmup" --runs "$large_runs" \
  "ZEB=$work/out-100000/ exec $zeb Chess OUT" "ZEB=$work/out-10000/ exec $zeb Chess OUT"
ZEB="$work/out-100000/" time_pair out-cat -N --warmup "$large_warmup" --runs "$large_runs" \
  "$zeb Chess OUT" "cat $work/out-100000/ZEB.CFL"

# Peak resident memory in KiB, the median of several runs.
peak_kib() {
  local board=$1
  for ((i = 0; i < memory_runs; i++)); do
    ZEB="$work/$board/" /usr/bin/time -f %M "$zeb" Chess OUT 2>&1 >/dev/null
  done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
peak_large=$(peak_kib out-100000)
peak_small=$(peak_kib out-30)

# ratio NAME: "ratio low high a_ms b_ms": in each round the ratio of the
# medians of the first command and the second; then the median of those
# ratios, their lowest and highest, and the medians of both commands' times.
ratio() {
  jq -rs '
    def median: sort | .[(length - 1) / 2 | floor];
    def r3: . * 1000 | round / 1000;
    map([.results[].times | median]) as $rounds
    | ($rounds | map(.[0] / .[1])) as $ratios
    | [($ratios | median), ($ratios | min), ($ratios | max),
       ($rounds | map(.[0]) | median) * 1000, ($rounds | map(.[1]) | median) * 1000]
    | map(r3 | tostring) | join(" ")' "$work/$1".*.json
}

# verdict VALUE LIMIT: pass when VALUE <= LIMIT.
verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l ? "pass" : "FAIL") }'; }

failed=0
row() {  # what, against, measured, spread, medians, target, verdict
  printf '| %-35s | %-28s | %10s | %-13s | %-19s | %-9s | %-4s |\n' "$@"
}
ratio_row() {  # what, against, ratio name, target
  local median low high a_ms b_ms result
  read -r median low high a_ms b_ms < <(ratio "$3")
  result=$(verdict "$median" "$4")
  [[ $result == pass ]] || failed=1
  row "$1" "$2" "${median}x" "$low-$high" "$a_ms / $b_ms ms" "<= $4x" "$result"
}

echo "== Whole runs on $(nproc) cores: $rounds rounds of $small_runs runs a command (30 doors) or $large_runs (larger logs)"
row run against measured spread "medians" target ""
row "$(printf -- '-%.0s' {1..35})" "$(printf -- '-%.0s' {1..28})" "----------" "-------------" \
  "-------------------" "---------" "----"
ratio_row "IN, 30 doors" "/bin/true" in-30 1.3
ratio_row "OUT with the graph, 30 doors" "/bin/true" out-30 1.7
ratio_row "OUT with the graph, 100,000 doors" "the same on 10,000 doors" out-sizes 12
ratio_row "OUT with the graph, 100,000 doors" "cat of its log to /dev/null" out-cat 10
growth=$((peak_large - peak_small))
memory_result=$(verdict "$growth" 4096)
[[ $memory_result == pass ]] || failed=1
row "peak memory, 100,000 doors" "the same on 30 doors" "+$growth KiB" "" "$peak_large / $peak_small KiB" \
  "<= +4 MiB" "$memory_result"
echo
echo "Measured: the median over the rounds of the ratio of the two medians; spread: the"
echo "lowest and the highest round. Peak memory: the median of $memory_runs runs each."
echo "hyperfine's own reports: $log"
exit "$failed"
