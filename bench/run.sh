#!/usr/bin/env bash
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"  # also when started as "sh bench/run.sh"
# Builds zeb in Release and times whole runs of it against yardsticks timed
# in the same hyperfine invocation, then prints each ratio of medians with
# its target, its spread and a verdict. Each group of commands is timed in
# several rounds, one hyperfine invocation each, so that a machine whose
# speed drifts shows as spread rather than as a false ratio. The ranking's
# own Google Benchmark runs first; it checks its order against the plain
# selection sort and stops everything when they differ.
#
# Yardsticks: /bin/true (starting a process); for a visit through the
# wrapper zeb-door, its IN, door and OUT run by a shell; bench/floor.c built static, a
# C program doing the same file work as each run and nothing else (with
# --history, also the usage history's one-record append); cat of
# the log (reading it); cp + mv of the log (copying and replacing it); and
# the sqlite3 command-line tool doing the same upsert and top-20 select on
# the same doors (rollback journal, synchronous=OFF: like zeb's IN and OUT,
# no forced write to disk).
#
#   bench/run.sh            # everything
#   bench/run.sh --quick    # fewer runs, for a first look
#   bench/run.sh --zeb PATH # time another build of zeb (an older one, say) the same way
#
# Exit status: 0 when every target is met, 1 when one is missed, 2 for a
# wrong argument.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=7 small_runs=200 small_warmup=30 large_runs=20 large_warmup=3 huge_runs=10 huge_warmup=2 memory_runs=9
zeb=""
while (($#)); do
  case $1 in
    --quick) rounds=3 small_runs=100 small_warmup=20 large_runs=10 large_warmup=3 huge_runs=5 huge_warmup=1 memory_runs=3 ;;
    --zeb)
      [[ $# -ge 2 && -x $2 ]] || { echo "bench/run.sh: --zeb needs the path of a zeb program" >&2; exit 2; }
      zeb=$(realpath "$2")
      shift
      ;;
    *)
      echo "usage: bench/run.sh [--quick] [--zeb PATH]" >&2
      exit 2
      ;;
  esac
  shift
done

ZEB_DEPS="hyperfine time jq libbenchmark-dev sqlite3" source scripts/deps.sh

build="build-bench"
zeb_jobs=$(($(nproc) < 8 ? $(nproc) : 8))
zeb_build "$build" -DCMAKE_BUILD_TYPE=Release -DZEB_BUILD_BENCHMARKS=ON -DZEB_BUILD_TESTS=OFF \
  -- zeb zeb-log zeb-door make_board ranking_benchmark >/dev/null
[[ -n $zeb ]] || zeb="$PWD/$build/src/main/zeb"
zeb_log="$PWD/$build/src/main/zeb-log"
cc -O2 -static -Wall -Wextra -o "$build/bench/floor" bench/floor.c
work="$PWD/$build/bench-work"
rm -rf "$work"
mkdir -p "$work/bin"
# The programs are timed as installed: copied into place, as an install or
# a package writes them. The file the linker wrote, same bytes, is mapped by
# the kernel in smaller pieces (seen: 5 more page faults and up to 0.1 ms
# more a run), which would time the linker rather than the program.
install -m 755 "$zeb" "$work/bin/zeb"
install -m 755 "$build/bench/floor" "$work/bin/floor"
install -m 755 "$build/src/main/zeb-door" "$work/bin/zeb-door"
install -m 755 "$zeb_log" "$work/bin/zeb-log"
echo "== zeb under test: $zeb ($(file -b "$zeb" | cut -d, -f1-2 | sed 's/ELF 64-bit LSB //'))"
zeb="$work/bin/zeb"
floor="$work/bin/floor"
echo

echo "== The ranking alone (Google Benchmark)"
"$build/bench/ranking_benchmark" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_out="$work/ranking.json" --benchmark_out_format=json
echo

# Boards: the door Chess is the last record of each log and no visit is
# open, so "zeb Chess OUT" scans the whole log, changes nothing and can run
# again and again. IN gets boards of its own, on which it only ever rewrites
# Chess's record. RESET's board reaches its steady state at the first run:
# Chess's record is dropped, and every later RESET appends it afresh and
# copies the other 999,999 records. The boards *-history keep the usage
# history (ZEB.CFH), to which each IN and each OUT that closes a visit adds
# a record.
for board in visit-30:30 in-30:30 out-30:30 in-30-history:30 out-30-history:30 in-10000:10000 out-10000:10000 out-100000:100000 \
             out-1000000:1000000 reset-1000000:1000000 nodes-30:30; do
  mkdir -p "$work/${board%%:*}"
  "$build/bench/make_board" "$work/${board%%:*}" "${board##*:}"
done
touch "$work/in-30-history/ZEB.CFH" "$work/out-30-history/ZEB.CFH"
# A year of a busy board's usage history (bench/make_history.py: 1,000,000
# records, 500,000 visits to 30 doors, 40 MB), for zeb-log's reports of it.
history_year="$work/year.cfh"
python3 bench/make_history.py "$history_year" 1000000

# The sqlite3 peer's boards hold the same doors.
sqlite_board() {  # zeb board, database
  "$zeb_log" --csv "$work/$1/ZEB.CFL" >"$work/$1.csv"
  sqlite3 "$2" <<EOF
CREATE TABLE doors(name TEXT PRIMARY KEY COLLATE NOCASE, start_time INTEGER, times_accessed INTEGER,
                   total_seconds INTEGER, last_used TEXT);
.import --csv $work/$1.csv imported
INSERT INTO doors SELECT name, start_time, times_accessed, total_seconds, last_used FROM imported;
DROP TABLE imported;
EOF
}
for doors in 30 10000; do
  sqlite_board "out-$doors" "$work/doors-$doors.db"
done
# IN opens a visit; OUT closes it and selects the top 20 by minutes, as the
# graph lists them.
# One line each: the statements are one argument of sqlite3.
sqlite_in="PRAGMA synchronous=OFF; BEGIN IMMEDIATE; \
INSERT INTO doors VALUES('Chess', unixepoch(), 1, 0, strftime('%m/%d/%Y', 'now', 'localtime')) \
ON CONFLICT(name) DO UPDATE SET start_time = excluded.start_time, \
times_accessed = (times_accessed + 1) % 65536, last_used = excluded.last_used; COMMIT;"
sqlite_out="PRAGMA synchronous=OFF; BEGIN IMMEDIATE; \
INSERT INTO doors VALUES('Chess', 0, 0, 0, '') ON CONFLICT(name) DO UPDATE SET \
total_seconds = total_seconds + (start_time != 0) * max(unixepoch() - start_time, 0), start_time = 0; \
SELECT name, max(times_accessed, 1), total_seconds / max(times_accessed, 1) / 60, last_used FROM doors \
ORDER BY total_seconds + 1.0 - 1.0 / max(times_accessed, 1) DESC LIMIT 20; COMMIT;"

# The floor writes a graph as long as zeb's.
ZEB="$work/out-30/" "$zeb" Chess OUT
graph_bytes=$(stat -c %s "$work/out-30/DOORSTAT.ANS")
ZEB="$work/out-30-history/" "$zeb" Chess IN NOGRAPH
ZEB="$work/out-30-history/" "$zeb" Chess OUT
history_graph_bytes=$(stat -c %s "$work/out-30-history/DOORSTAT.ANS")

# hyperfine's log of every invocation, for a closer look.
log="$work/hyperfine.txt"
: >"$log"

# time_group NAME OPTION-COUNT HYPERFINE-OPTIONS... COMMANDS... : the
# commands in one invocation, once per round. Every other round times them
# in the opposite order, so that a machine that speeds up or slows down
# during an invocation favours neither; the results are stored in the order
# given either way.
time_group() {
  local name=$1 option_count=$2
  shift 2
  local options=("${@:1:option_count}") commands=("${@:option_count+1}") reversed=() i
  for ((i = ${#commands[@]} - 1; i >= 0; i--)); do reversed+=("${commands[i]}"); done
  for ((round = 1; round <= rounds; round++)); do
    local json="$work/$name.$round.json"
    if ((round % 2)); then
      hyperfine --style basic --export-json "$json" "${options[@]}" "${commands[@]}" >>"$log" 2>&1 ||
        { echo "hyperfine failed on $name; its report: $log" >&2; exit 1; }
    else
      hyperfine --style basic --export-json "$json" "${options[@]}" "${reversed[@]}" >>"$log" 2>&1 ||
        { echo "hyperfine failed on $name; its report: $log" >&2; exit 1; }
      jq '.results |= reverse' "$json" >"$json.tmp" && mv "$json.tmp" "$json"
    fi
  done
}

echo "== Timing whole runs ($rounds rounds)"
small=(-N --warmup "$small_warmup" --runs "$small_runs")
large=(--warmup "$large_warmup" --runs "$large_runs")
large_direct=(-N "${large[@]}")
# Each run starts with nothing waiting to be written to the disk: what the
# runs before it left (cp leaves its whole copy) would otherwise be written
# during it, by chance.
huge=(--warmup "$huge_warmup" --runs "$huge_runs" --prepare sync)
# A run of 30 doors takes about as long as starting a process, so it is timed
# without a shell, with ZEB in the environment.
ZEB="$work/in-30/" time_group in-30 ${#small[@]} "${small[@]}" \
  "$zeb Chess IN" /bin/true "$floor in $work/in-30 Chess"
ZEB="$work/out-30/" time_group out-30 ${#small[@]} "${small[@]}" \
  "$zeb Chess OUT" /bin/true "$floor out $work/out-30 Chess $graph_bytes"
# A whole visit through the wrapper (its watcher, IN, a door that is true,
# the look for anything the door left, OUT) against the same three programs
# run by a shell.
ZEB="$work/visit-30/" time_group visit-30 ${#small[@]} "${small[@]}" \
  "$work/bin/zeb-door Chess -- /bin/true" "/bin/sh -c '$zeb Chess IN; /bin/true; $zeb Chess OUT'"
# With the history kept. An OUT adds its record only when it closes a
# visit, so before each run of each command an IN (untimed) opens one; the
# yardsticks run after it too.
ZEB="$work/in-30-history/" time_group in-30-history ${#small[@]} "${small[@]}" \
  "$zeb Chess IN" /bin/true "$floor --history in $work/in-30-history Chess"
small_reopened=("${small[@]}" --prepare "$zeb Chess IN NOGRAPH")
ZEB="$work/out-30-history/" time_group out-30-history ${#small_reopened[@]} "${small_reopened[@]}" \
  "$zeb Chess OUT" /bin/true "$floor --history out $work/out-30-history Chess $history_graph_bytes"
for doors in 30 10000; do
  ZEB="$work/in-$doors/" time_group "sqlite-in-$doors" ${#small[@]} "${small[@]}" \
    "$zeb Chess IN" "sqlite3 $work/doors-$doors.db \"$sqlite_in\""
  ZEB="$work/out-$doors/" time_group "sqlite-out-$doors" ${#small[@]} "${small[@]}" \
    "$zeb Chess OUT" "sqlite3 $work/doors-$doors.db \"$sqlite_out\""
done
# The two sizes need different boards, so each command sets ZEB in a shell
# and execs zeb from it; hyperfine takes off the shell's own start-up.
time_group out-sizes ${#large[@]} "${large[@]}" \
  "ZEB=$work/out-100000/ exec $zeb Chess OUT" "ZEB=$work/out-10000/ exec $zeb Chess OUT"
ZEB="$work/out-100000/" time_group out-100000 ${#large_direct[@]} "${large_direct[@]}" \
  "$zeb Chess OUT" "cat $work/out-100000/ZEB.CFL"
ZEB="$work/out-1000000/" time_group out-1000000 ${#large_direct[@]} "${large_direct[@]}" \
  "$zeb Chess OUT" "cat $work/out-1000000/ZEB.CFL" "$floor out $work/out-1000000 Chess $graph_bytes"
reset_board="$work/reset-1000000"
time_group reset-1000000 ${#huge[@]} "${huge[@]}" \
  "ZEB=$reset_board/ exec $zeb Chess RESET NOGRAPH" \
  "cp $reset_board/ZEB.CFL $reset_board/copy && mv $reset_board/copy $reset_board/ZEB.CFL" \
  "exec $floor reset $reset_board Chess"

# zeb-log's reports of the year, each with its output sent to /dev/null or
# its drawing written beside the boards, against cat of the same file. The
# period's screen takes out-30's settings. Local time is US Eastern, with
# its summer time, as the history's.
ZEB="$work/out-30/" TZ="EST5EDT,M3.2.0,M11.1.0" time_group history-year ${#large_direct[@]} "${large_direct[@]}" \
  "cat $history_year" "$work/bin/zeb-log --history --by day $history_year" \
  "$work/bin/zeb-log --history --by day --csv $history_year" \
  "$work/bin/zeb-log --chart $work/year.svg --by day $history_year" \
  "$work/bin/zeb-log --graph $work/year.ans $history_year"

# Eight nodes of one board at once, each 25 visits (IN, then OUT) to a door
# of its own, against the same 400 runs one after another: how the lock
# serves runs that find it taken.
nodes_board="$work/nodes-30"
nodes_runs="for i in \$(seq 25); do $zeb Node\$n IN NOGRAPH; $zeb Node\$n OUT NOGRAPH; done"
time_group nodes-8 ${#large[@]} "${large[@]}" \
  "export ZEB=$nodes_board/; for n in 1 2 3 4 5 6 7 8; do ($nodes_runs) & done; wait" \
  "export ZEB=$nodes_board/; for n in 1 2 3 4 5 6 7 8; do $nodes_runs; done"

# Peak resident memory in KiB, the median of several runs.
peak_kib() {
  local board=$1
  for ((i = 0; i < memory_runs; i++)); do
    ZEB="$work/$board/" /usr/bin/time -f %M "$zeb" Chess OUT 2>&1 >/dev/null
  done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
peak_huge=$(peak_kib out-1000000)
peak_large=$(peak_kib out-100000)
peak_small=$(peak_kib out-30)

# ratio NAME [A B]: "ratio low high a_ms b_ms" of group NAME's commands A
# and B, by default the first and the second (bench/ratio.jq).
ratio() {
  jq -rs --argjson a "${2:-0}" --argjson b "${3:-1}" -f bench/ratio.jq "$work/$1".*.json
}

# verdict VALUE LIMIT: pass when VALUE <= LIMIT.
verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l ? "pass" : "FAIL") }'; }

failed=0
row() {  # what, against, measured, spread, medians, target, verdict
  printf '| %-37s | %-34s | %10s | %-13s | %-21s | %-9s | %-4s |\n' "$@"
}
# ratio_row WHAT AGAINST GROUP TARGET [A B]: TARGET "-" only reports.
ratio_row() {
  local median low high a_ms b_ms result target
  read -r median low high a_ms b_ms < <(ratio "$3" "${5:-0}" "${6:-1}")
  if [[ $4 == - ]]; then
    result="" target="reported"
  else
    result=$(verdict "$median" "$4") target="<= $4x"
    [[ $result == pass ]] || failed=1
  fi
  row "$1" "$2" "${median}x" "$low-$high" "$a_ms / $b_ms ms" "$target" "$result"
}

echo
echo "== Whole runs on $(nproc) cores: $rounds rounds of $small_runs runs a command (30 and 10,000 doors),"
echo "   $large_runs (100,000 and 1,000,000 doors, zeb-log on a year's history) or $huge_runs (RESET of 1,000,000 doors)"
row run against measured spread "medians" target ""
row "$(printf -- '-%.0s' {1..37})" "$(printf -- '-%.0s' {1..34})" "----------" "-------------" \
  "---------------------" "---------" "----"
ratio_row "IN, 30 doors" "/bin/true" in-30 1.0
ratio_row "OUT with the graph, 30 doors" "/bin/true" out-30 1.1
ratio_row "IN, 30 doors" "the static C floor of IN" in-30 1.15 0 2
ratio_row "OUT with the graph, 30 doors" "the static C floor of OUT" out-30 1.15 0 2
ratio_row "a visit through zeb-door, 30 doors" "zeb IN; true; zeb OUT by a shell" visit-30 1.2
ratio_row "IN with the history, 30 doors" "/bin/true" in-30-history 1.0
ratio_row "OUT, graph + history, 30 doors" "/bin/true (each after an IN)" out-30-history 1.1
ratio_row "IN with the history, 30 doors" "the static C floor, IN + history" in-30-history 1.15 0 2
ratio_row "OUT, graph + history, 30 doors" "the static C floor, OUT + history" out-30-history 1.15 0 2
ratio_row "OUT with the graph, 1,000,000 doors" "cat of its log" out-1000000 10
ratio_row "RESET NOGRAPH, 1,000,000 doors" "cp + mv of its log" reset-1000000 3.5
ratio_row "OUT with the graph, 100,000 doors" "the same on 10,000 doors" out-sizes 12
ratio_row "zeb-log --history --by day, a year" "cat of the history (40 MB)" history-year 10 1 0
ratio_row "zeb-log --history --by day --csv" "cat of the history (40 MB)" history-year 10 2 0
ratio_row "zeb-log --chart --by day, a year" "cat of the history (40 MB)" history-year 10 3 0
ratio_row "zeb-log --graph, a year" "cat of the history (40 MB)" history-year 10 4 0
growth=$((peak_large - peak_small))
memory_result=$(verdict "$growth" 4096)
[[ $memory_result == pass ]] || failed=1
row "peak memory, 100,000 doors" "the same on 30 doors" "$(printf '%+d' "$growth") KiB" "" \
  "$peak_large / $peak_small KiB" "<= +4 MiB" "$memory_result"
ratio_row "IN, 30 doors" "the sqlite3 peer" sqlite-in-30 -
ratio_row "OUT with the graph, 30 doors" "the sqlite3 peer (top 20)" sqlite-out-30 -
ratio_row "IN, 10,000 doors" "the sqlite3 peer" sqlite-in-10000 -
ratio_row "OUT with the graph, 10,000 doors" "the sqlite3 peer (top 20)" sqlite-out-10000 -
ratio_row "OUT with the graph, 100,000 doors" "cat of its log" out-100000 -
ratio_row "OUT with the graph, 1,000,000 doors" "the static C floor of OUT" out-1000000 - 0 2
ratio_row "RESET NOGRAPH, 1,000,000 doors" "the static C floor of RESET" reset-1000000 - 0 2
ratio_row "8 nodes at once, 25 visits each" "the same 400 runs one by one" nodes-8 -
row "peak memory, 1,000,000 doors" "the same on 30 doors" "$(printf '%+d' $((peak_huge - peak_small))) KiB" "" \
  "$peak_huge / $peak_small KiB" "reported" ""

echo
echo "Growth of the ranking alone, fitted by Google Benchmark as a linear function of the doors (100 to 1,000,000; a small RMS says the fit holds):"
jq -r '
  [.benchmarks[] | select(.run_type == "aggregate" and (.aggregate_name == "BigO" or .aggregate_name == "RMS"))]
  | group_by(.run_name)[]
  | (map(select(.aggregate_name == "BigO"))[0]) as $fit | (map(select(.aggregate_name == "RMS"))[0]) as $rms
  | "  \($fit.run_name | sub("BM_Ranking/"; "")): \($fit.cpu_coefficient * 100 | round / 100) ns x \($fit.big_o), RMS \($rms.rms * 100 | round) %"
  ' "$work/ranking.json"
# Whole OUT runs: the time each further door adds, from 10,000 to 1,000,000.
read -r _ _ _ _ out_10000_ms < <(ratio out-sizes)
read -r _ _ _ out_1000000_ms _ < <(ratio out-1000000)
awk -v a="$out_10000_ms" -v b="$out_1000000_ms" \
  'BEGIN { printf "Whole OUT runs: %.1f ns more for each door from 10,000 to 1,000,000 doors\n", (b - a) * 1e6 / 990000 }'
echo
echo "Measured: the median over the rounds of the ratio of the two medians (zeb first); spread: the"
echo "lowest and the highest round. Peak memory: the median of $memory_runs runs each. \"reported\" rows"
echo "have no target. hyperfine's own reports: $log"
exit "$failed"
