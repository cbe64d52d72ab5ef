#!/usr/bin/env bash
# Cross-builds the native Windows zeb.exe and its tests with mingw-w64 into
# build-windows/, runs every test under Wine, then plays the same runs on
# the Linux zeb and on zeb.exe and compares the boards byte for byte.
# Installs the packages it needs when run as root, and names them otherwise.
#
# ZEB_WINEPREFIX  Wine prefix to use (default build-windows/wine, made here)
# ZEB_LINUX_BUILD Linux build directory whose src/main/zeb is compared
#                 (default build, built here when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh
zeb_need "${zeb_build_packages[@]}" "${zeb_test_packages[@]}" "${zeb_windows_packages[@]}"

started=$SECONDS
build="build-windows"
linux_build=${ZEB_LINUX_BUILD:-build}
wine=/usr/lib/wine/wine64
mkdir -p "$build"
export WINEPREFIX=${ZEB_WINEPREFIX:-$PWD/$build/wine}
export WINEDEBUG=-all
# No windows, and no Mono or Gecko installers offered by a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY

if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  echo "Initialising the Wine prefix $WINEPREFIX"
  # It complains about parts a 64-bit-only Wine lacks, and still makes the prefix.
  wineboot --init </dev/null >/dev/null 2>&1 || true
  wineserver -w  # the registry files are written when the server ends
  [[ -f "$WINEPREFIX/system.reg" ]] || { echo "wineboot could not make $WINEPREFIX" >&2; exit 1; }
fi
# One server for the whole run, started now so that neither it nor the
# helper processes Wine starts with the first program inherit a test's
# output pipes (CTest would wait for them to close).
wineserver -p || true
trap 'wineserver -k 2>/dev/null || true' EXIT
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true

# A scratch drive for the tests that need a whole drive of their own.
scratch_drive=y
rm -rf "$PWD/$build/scratch-drive"
mkdir -p "$PWD/$build/scratch-drive"
ln -sfn "$PWD/$build/scratch-drive" "$WINEPREFIX/dosdevices/$scratch_drive:"
export ZEB_TEST_SCRATCH_DRIVE="$scratch_drive:"

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DZEB_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$zeb_jobs"

status=0
# Wine runs one test at a time: its server serialises much of the work anyway.
ctest --test-dir "$build" --output-on-failure -j1 || status=1

if [[ ! -f "$linux_build/CMakeCache.txt" ]]; then
  cmake -S . -B "$linux_build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$linux_build" -j"$zeb_jobs" --target zeb >/dev/null
echo "Comparing the Linux and Windows builds run by run:"
bash tests/blackbox/cross_build_test.sh "$linux_build/src/main/zeb" "$build/src/main/zeb.exe" "$wine" || status=1
bash tests/integration/zeb_door_cmd_test.sh "$build/src/main/zeb.exe" "$wine" || status=1
# Linux nodes and a Windows node on one board at once lose no update.
bash tests/blackbox/mixed_lock_test.sh "$linux_build/src/main/zeb" "$build/src/main/zeb.exe" "$wine" || status=1

echo "Windows build and tests took $((SECONDS - started)) s"
exit $status
