#!/usr/bin/env bash
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"  # also when started as "sh scripts/test-windows.sh"
# Cross-builds the native Windows zeb.exe and its tests with mingw-w64 for
# x86-64 into build-windows/ and for 32-bit x86 into build-windows-x86/,
# runs every test of each under Wine (the x86-64 build under wine64 in a
# 64-bit prefix, the x86 build under the 32-bit loader in a 32-bit prefix),
# where the same runs are also played on the Linux zeb and on zeb.exe and
# the boards compared byte for byte (those script tests are registered with
# the Windows builds' CTest); then builds both Windows downloads and tests
# them (tests/package/windows_zip_test.sh).
# Installs the packages it needs when run as root, and names them otherwise.
#
#   scripts/test-windows.sh         # both builds and the downloads
#   scripts/test-windows.sh x64     # the x86-64 build alone
#   scripts/test-windows.sh x86     # the 32-bit x86 build alone
#
# ZEB_WINEPREFIX      Wine prefix of the x86-64 build (default build-windows/wine, made here)
# ZEB_WINEPREFIX_X86  Wine prefix of the x86 build (default build-windows-x86/wine, made here)
# ZEB_LINUX_BUILD     Linux build directory whose src/main/zeb is compared
#                     (default build, built here when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh
case $#:${1:-} in
  0:) targets=(x64 x86) ;;
  1:x64 | 1:x86) targets=("$1") ;;
  *) zeb_usage "scripts/test-windows.sh [x64|x86]" ;;
esac
zeb_need "${zeb_build_packages[@]}" "${zeb_test_packages[@]}" "${zeb_windows_packages[@]}" \
  "${zeb_windows_zip_packages[@]}"

started=$SECONDS
linux_build=${ZEB_LINUX_BUILD:-build}
build_of() {  # TARGET
  case $1 in
    x64) echo build-windows ;;
    x86) echo build-windows-x86 ;;
  esac
}
prefix_of() {  # TARGET
  case $1 in
    x64) echo "${ZEB_WINEPREFIX:-$PWD/build-windows/wine}" ;;
    x86) echo "${ZEB_WINEPREFIX_X86:-$PWD/build-windows-x86/wine}" ;;
  esac
}
# shellcheck disable=SC2317  # the trap's
stop_servers() {
  local target
  for target in "${targets[@]}"; do
    WINEPREFIX=$(prefix_of "$target") wineserver -k 2>/dev/null || true
  done
}
trap stop_servers EXIT

# The Linux zeb that the Windows builds' tests compare zeb.exe with, run by
# run and as nodes on one board at once.
zeb_native_zeb "$linux_build"

# The builds one after the other, each with every job.
for target in "${targets[@]}"; do
  zeb_windows_target "$target"
  build=$(build_of "$target")
  began=$SECONDS
  echo "== Windows $target: building $build"
  zeb_build "$build" -DCMAKE_TOOLCHAIN_FILE="$zeb_windows_toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DZEB_BUILD_TESTS=ON -DZEB_WINE="$zeb_windows_wine" -DZEB_LINUX_ZEB="$PWD/$linux_build/src/main/zeb"
  for program in "$build"/src/main/zeb.exe "$build"/tests/blackbox_tests.exe; do
    machine=$(zeb_pe_machine "$program")
    if [[ $machine != "$zeb_windows_machine" ]]; then
      echo "$program is not a $target program (PE machine '$machine', not $zeb_windows_machine)" >&2
      exit 1
    fi
  done
  echo "== Windows $target: built in $((SECONDS - began)) s"
done

# The suites of the two builds run at the same time, each in a prefix and
# under a Wine server of its own, each test after the other (its server
# serialises much of the work anyway, and the lock tests time their waits).
# Their output is shown whole when each has finished.
suite() {  # TARGET
  local build began=$SECONDS
  build=$(build_of "$1")
  zeb_wine_prefix "$1" "$(prefix_of "$1")" || return
  echo "The $1 suite runs $zeb_windows_wine in $WINEPREFIX ($WINEARCH, programs see $zeb_windows_processor)"
  # A scratch drive for the tests that need a whole drive of their own.
  rm -rf "$PWD/$build/scratch-drive"
  mkdir -p "$PWD/$build/scratch-drive"
  ln -sfn "$PWD/$build/scratch-drive" "$WINEPREFIX/dosdevices/y:"
  export ZEB_TEST_SCRATCH_DRIVE="y:"
  local status=0
  zeb_ctest "$build" --output-on-failure -j1 || status=1
  echo "The $1 suite took $((SECONDS - began)) s"
  return $status
}
status=0
pids=()
for target in "${targets[@]}"; do
  echo "== Windows $target: the suite under Wine"
  (suite "$target") >"$(build_of "$target")/suite.log" 2>&1 &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  failed=0
  wait "${pids[$i]}" || failed=1
  echo "== Windows $target: the suite's output ($(build_of "$target")/suite.log)"
  cat "$(build_of "$target")/suite.log"
  if ((failed)); then
    echo "== Windows $target: the suite FAILED"
    status=1
  fi
done

# The downloads, tested in the suites' prefixes.
if ((${#targets[@]} == 2)); then
  echo "== Windows downloads"
  ZEB_WINEPREFIX_X64=$(prefix_of x64) ZEB_WINEPREFIX_X86=$(prefix_of x86) \
    bash tests/package/windows_zip_test.sh || status=1
fi

echo "Windows builds and tests took $((SECONDS - started)) s"
exit $status
