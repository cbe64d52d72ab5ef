#!/usr/bin/env bash
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"  # also when started as "sh tests/package/sanitizer_flags_test.sh"
# A sanitizer given the way most people add one, in CMAKE_CXX_FLAGS or
# CMAKE_EXE_LINKER_FLAGS (or CXXFLAGS and LDFLAGS), turns the static link
# off by default, since a sanitized program linked static dies at its
# start: such a build configures dynamic and its zeb runs a visit. Asked for
# static as well, configuring stops with a message that says why. Flags
# without a sanitizer leave the static default alone.
#
# usage: tests/package/sanitizer_flags_test.sh        (ZEB_JOBS: parallel jobs)
set -euo pipefail
(($# == 0)) || { echo "usage: tests/package/sanitizer_flags_test.sh" >&2; exit 2; }
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${ZEB_JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

static_of() { sed -n 's/^ZEB_STATIC:BOOL=//p' "$1/CMakeCache.txt"; }

if [[ $(uname -s) != Linux ]]; then
  echo "SKIP: the static link is the default on Linux only"
  exit 77
fi

# environment | CMake arguments | ZEB_STATIC it configures, or "refused"
cases=(
  "|-DCMAKE_CXX_FLAGS=-fsanitize=address|OFF"
  "CXXFLAGS=-O1 -fsanitize=address,undefined||OFF"
  "LDFLAGS=-fsanitize=address||OFF"
  "|-DCMAKE_CXX_FLAGS=-fsanitize=address;-DZEB_STATIC=ON|refused"
  "|-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=undefined;-DZEB_STATIC=ON|refused"
  "|-DCMAKE_CXX_FLAGS=-O2 -fno-sanitize=all|ON"
  "||ON"
)
for i in "${!cases[@]}"; do
  IFS='|' read -r environment arguments expected <<<"${cases[$i]}"
  IFS=';' read -r -a cmake_arguments <<<"$arguments"
  what="${environment:-no environment} ${arguments:-and no arguments}"
  build="$work/case$i"
  settings=()
  [[ -z $environment ]] || settings=("$environment")
  if env "${settings[@]}" cmake -S "$source_dir" -B "$build" -DZEB_BUILD_TESTS=OFF "${cmake_arguments[@]}" \
       >"$build.log" 2>&1; then
    [[ $expected != refused ]] || { fail "$what: configured, not refused"; continue; }
    [[ $(static_of "$build") == "$expected" ]] || fail "$what: ZEB_STATIC=$(static_of "$build"), not $expected"
  elif [[ $expected == refused ]]; then
    # CMake wraps the message: matched on one line with single blanks.
    tr -s ' \n' '  ' <"$build.log" | grep -q 'holds -fsanitize=, and a sanitized program linked static dies at its start' ||
      fail "$what: refused without saying why: $(cat "$build.log")"
  else
    fail "$what: configuring failed: $(cat "$build.log")"
  fi
done

# The first case built: a sanitized, dynamic zeb that runs a visit.
build="$work/case0"
if cmake --build "$build" -j"$jobs" --target zeb >"$work/build.log" 2>&1; then
  zeb="$build/src/main/zeb"
  readelf -d "$zeb" | grep -q 'NEEDED.*libasan' || fail "the zeb built with -fsanitize=address is not linked with libasan"
  board="$work/board"
  mkdir "$board"
  cp "$source_dir/examples/board/ZEB.CF" "$board/"
  for action in IN OUT; do
    (cd "$board" && ZEB="$board/" "$zeb" Chess "$action") || fail "the sanitized zeb failed Chess $action"
  done
  [[ $(stat -c %s "$board/ZEB.CFL" 2>/dev/null) == 41 ]] || fail "the sanitized zeb wrote no record"
  [[ -s "$board/DOORSTAT.ANS" ]] || fail "the sanitized zeb drew no graph"
else
  tail -n 30 "$work/build.log"
  fail "the build with -fsanitize=address failed"
fi

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "sanitizer flags: ${#cases[@]} configurations as expected; with -fsanitize=address in CMAKE_CXX_FLAGS zeb is dynamic and runs a visit"
