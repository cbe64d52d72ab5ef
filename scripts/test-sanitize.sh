#!/usr/bin/env bash
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"  # also when started as "sh scripts/test-sanitize.sh"
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan and runs the whole test suite there, the black-box tests (which
# run the sanitized zeb) included. Fails on any failing test and on any
# sanitizer report, also one from a child process whose exit code a test
# happens to accept.
#
# usage: scripts/test-sanitize.sh        (CXX=clang++ to build with clang)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh
zeb_no_arguments "scripts/test-sanitize.sh        (CXX=clang++ to build with clang)" "$@"
zeb_need "${zeb_build_packages[@]}" "${zeb_test_packages[@]}"

build=build-asan${CXX:+-$(basename "$CXX")}
# The sanitizer runtimes need the dynamic loader: this build is not static.
zeb_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEB_SANITIZE=ON -DZEB_STATIC=OFF -DZEB_BUILD_TESTS=ON \
  ${CXX:+-DCMAKE_CXX_COMPILER="$CXX"}

# Every report goes to a file of its own (report.<pid>) as well as ending
# its process with code 66, which no zeb run ever uses.
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
common="exitcode=66:log_path=$reports/report"
# The date tests preload libfaketime ahead of the sanitizer runtime.
export ASAN_OPTIONS="verify_asan_link_order=0:detect_stack_use_after_return=1:$common"
export UBSAN_OPTIONS="print_stacktrace=1:$common"

status=0
# The crash test kills runs with SIGKILL on purpose: a kill that lands in the
# leak check at exit makes the checker's helper report a fatal error, so
# that test runs without the leak check.
zeb_ctest "$build" --output-on-failure -j"$zeb_jobs" -E '^reliability\.' || status=$?
ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" \
  zeb_ctest "$build" --output-on-failure -R '^reliability\.' || status=$?

shopt -s nullglob
found=("$reports"/report.*)
if ((${#found[@]})); then
  for report in "${found[@]}"; do
    echo "==== sanitizer report $(basename "$report")"
    cat "$report"
  done
  echo "test-sanitize: ${#found[@]} sanitizer report(s)" >&2
  exit 1
fi
if ((status)); then
  echo "test-sanitize: tests failed" >&2
  exit "$status"
fi
echo "test-sanitize: every test passed under ASan and UBSan, no sanitizer report"
