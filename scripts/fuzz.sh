#!/usr/bin/env bash
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"  # also when started as "sh scripts/fuzz.sh"
# Builds the libFuzzer targets of fuzz/ with clang (ASan and UBSan) into
# build-fuzz and runs each for a bounded time, starting from its seed corpus
# in fuzz/corpus/<target>. Fails on the first crash, sanitizer report, leak,
# timeout or memory blow-up; the input that caused it is kept in
# build-fuzz/artifacts. New inputs found go to build-fuzz/corpus, never into
# the seed corpus.
#
# usage: scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh
seconds=${1:-60}
[[ $seconds =~ ^[0-9]+$ && $# -le 1 ]] || zeb_usage "scripts/fuzz.sh [SECONDS_PER_TARGET]"
zeb_need "${zeb_build_packages[@]}" "${zeb_fuzz_packages[@]}"

root=$(pwd)
build="$root/build-fuzz"
zeb_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DZEB_FUZZ=ON \
  -DZEB_BUILD_TESTS=OFF -- settings_fuzzer set_figures_fuzzer graph_run_fuzzer history_report_fuzzer

# The run target writes its files for every input: a memory-backed
# directory keeps that off the disk where there is one. A scratch directory
# of this script's own is removed however a target ends.
base=${TMPDIR:-/tmp}
[[ -z ${TMPDIR:-} && -d /dev/shm && -w /dev/shm ]] && base=/dev/shm
TMPDIR=$(mktemp -d "$base/zeb-fuzz-run.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT

# target, then the longest input it is given.
targets=(
  "settings_fuzzer 4096"
  "set_figures_fuzzer 512"
  "graph_run_fuzzer 16384"
  "history_report_fuzzer 16384"
)
mkdir -p "$build/artifacts"
summary=()
for entry in "${targets[@]}"; do
  read -r target max_len <<<"$entry"
  corpus="$build/corpus/$target"
  log="$build/$target.log"
  mkdir -p "$corpus"
  echo "== $target: ${seconds} s"
  status=0
  # Paths are absolute: the run target changes its current directory.
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)
  if ((status)); then
    tail -n 60 "$log"
    echo "fuzz: $target failed with exit status $status (log: $log; artifacts: $build/artifacts)" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  summary+=("$target: ${runs:-?} runs, ${last#*DONE }")
done
printf '%s\n' "${summary[@]}"
echo "fuzz: no target found a fault in ${seconds} s each"
