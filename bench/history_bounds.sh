#!/usr/bin/env bash
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"  # also when started as "sh bench/history_bounds.sh"
# Builds zeb-log in Release and shows the bounds of what its history
# reports take, whatever the history: each report runs under /usr/bin/time
# on a busy board's year (bench/make_history.py: 1,000,000 records, 30
# doors) and on two planted histories (bench/make_planted_history.py):
# 1,000,000 records each a door of its own on a day of its own, and 10,000
# doors on each of 16 days, the latest first, so that all the days stay
# open at once. Prints each run's exit status, peak resident memory, output
# size and wall time.
#
#   bench/history_bounds.sh
#
# Local time is US Eastern, with its summer time. Exit status: 0 when every
# run peaks at 64 MiB or less and every chart is 1 MiB or less, 1 when one
# is not or a run fails, 2 for a wrong argument.
set -euo pipefail
cd "$(dirname "$0")/.."

if (($#)); then
  echo "usage: bench/history_bounds.sh" >&2
  exit 2
fi

# shellcheck source-path=SCRIPTDIR/..
source scripts/deps.sh
zeb_need "${zeb_build_packages[@]}" time python3

build="build-history-bench"
work="$PWD/$build/history-bounds-work"
zeb_bench_zeb_log "$build" "$work"
zeb_log="$work/zeb-log"
export TZ="EST5EDT,M3.2.0,M11.1.0"
most_kib=$((64 * 1024)) most_chart=$((1024 * 1024))

python3 bench/make_history.py "$work/year.cfh" 1000000
python3 bench/make_planted_history.py "$work/spread.cfh" spread 1000000
python3 bench/make_planted_history.py "$work/open.cfh" open
# The period's screen is drawn with a board's settings.
mkdir -p "$work/board"
printf 'graph.ans\n20\nM\n' >"$work/board/ZEB.CF"
export ZEB="$work/board/"

printf '| %-26s | %-26s | %6s | %9s | %11s | %7s | %-7s |\n' history run status "peak KiB" "output B" seconds verdict
printf '| %-26s | %-26s | %6s | %9s | %11s | %7s | %-7s |\n' "--------------------------" \
  "--------------------------" ------ --------- ----------- ------- -------
failed=0
for history in year spread open; do
  for run in "--history --by day" "--history --by day --csv" "--history --json" "--chart chart.svg --by day" \
             "--graph screen.ans" "--history --check"; do
    read -ra words <<<"$run"
    # A drawing's output is its file, named beside the histories.
    case ${words[0]} in --chart | --graph) words[1]="$work/${words[1]}" ;; esac
    status=0
    /usr/bin/time -o "$work/time.txt" -f "%M %e" "$zeb_log" "${words[@]}" "$work/$history.cfh" \
      >"$work/output" 2>"$work/console" || status=$?
    read -r peak seconds < <(tail -n 1 "$work/time.txt")
    output=$(stat -c %s "$work/output")
    case ${words[0]} in --chart | --graph) output=$(stat -c %s "${words[1]}") ;; esac
    verdict=pass
    # 0, or 1 where the report tells what it left out; never another.
    ((status <= 1 && peak <= most_kib)) || verdict=FAIL
    [[ ${words[0]} != --chart ]] || ((output <= most_chart)) || verdict=FAIL
    [[ $verdict == pass ]] || failed=1
    printf '| %-26s | %-26s | %6s | %9s | %11s | %7s | %-7s |\n' "$history ($(($(stat -c %s "$work/$history.cfh") / 40)) records)" \
      "$run" "$status" "$peak" "$output" "$seconds" "$verdict"
    sed 's/^/    /' "$work/console"
  done
done
echo
echo "Peak: resident memory at its highest (GNU time's %M), at most $most_kib KiB to pass; output: the bytes"
echo "written (a drawing's file), a chart at most $most_chart. Status 1: what was left out is told above."
rm -f "$work"/*.cfh
exit "$failed"
