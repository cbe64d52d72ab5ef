#!/usr/bin/env bash
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"  # also when started as "sh tests/package/no_gtest_test.sh"
# The README's build lines on a machine without GoogleTest: configured with
# GoogleTest hidden, the programs still build and install, and the tests are
# simply left out. With --windows, the same for the mingw-w64 cross build,
# which would compile GoogleTest from sources that are not there.
#
# usage: tests/package/no_gtest_test.sh [--windows]    (ZEB_JOBS: parallel jobs)
set -euo pipefail
case $#:${1:-} in
  0: | 1:--windows) ;;
  *) echo "usage: tests/package/no_gtest_test.sh [--windows]" >&2; exit 2 ;;
esac
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${ZEB_JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "no-gtest: $*" >&2
  exit 1
}

# Configures quietly, showing the output only when it fails.
configure() {  # BUILD_DIR [CMAKE_ARGUMENTS...]
  local build=$1
  shift
  cmake -S "$source_dir" -B "$build" "$@" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "configure failed without GoogleTest"; }
  grep -q 'Tests are off' "$work/configure.log" || fail "configure did not say the tests are off"
  grep -qx 'ZEB_BUILD_TESTS:BOOL=OFF' "$build/CMakeCache.txt" || fail "the tests were not turned off"
}

if [[ ${1:-} == --windows ]]; then
  build="$work/build-windows"
  configure "$build" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64.cmake" \
    -DZEB_GOOGLETEST_SOURCE="$work/no-googletest"
  cmake --build "$build" -j"$jobs" --target zeb zeb-log >/dev/null
  for program in zeb zeb-log; do
    [[ -f "$build/src/main/$program.exe" ]] || fail "no $program.exe"
  done
  echo "no-gtest: the Windows build makes zeb.exe and zeb-log.exe without GoogleTest"
  exit 0
fi

build="$work/build"
configure "$build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
cmake --build "$build" -j"$jobs" >/dev/null
[[ ! -e "$build/tests" ]] || fail "tests were configured"
prefix="$work/usr/local"
cmake --install "$build" --prefix "$prefix" >/dev/null
for path in bin/zeb bin/zeb-log bin/zeb-door share/man/man1/zeb.1 share/man/man1/zeb-door.1 \
            share/man/man1/zeb-log.1 share/doc/zeb/examples/board/ZEB.CF; do
  [[ -e "$prefix/$path" ]] || fail "cmake --install did not install $path"
done
# The installed zeb-log.1 shows zeb.1, the manual of both programs.
man1="$prefix/share/man/man1"
mandoc -T ascii "$man1/zeb.1" >"$work/zeb.txt" || fail "mandoc cannot render the installed zeb.1"
mandoc -T ascii "$man1/zeb-log.1" >"$work/zeb-log.txt" || fail "mandoc cannot render the installed zeb-log.1"
if [[ ! -s "$work/zeb.txt" ]] || ! cmp -s "$work/zeb.txt" "$work/zeb-log.txt"; then
  fail "the installed zeb-log.1 does not show zeb.1"
fi
version=$(sed -n 's/^project(zeb VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[[ $("$prefix/bin/zeb" --version) == "zeb $version" ]] || fail "the installed zeb is not version $version"

# Asked for explicitly, the tests without GoogleTest are a clear error.
if cmake -S "$source_dir" -B "$work/build-asked" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DZEB_BUILD_TESTS=ON \
     >"$work/asked.log" 2>&1; then
  fail "ZEB_BUILD_TESTS=ON configured without GoogleTest"
fi
grep -q 'GoogleTest was not found' "$work/asked.log" || { cat "$work/asked.log"; fail "unclear error"; }
echo "no-gtest: without GoogleTest the programs build, install and run; the tests are left out"
