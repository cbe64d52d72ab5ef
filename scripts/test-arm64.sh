#!/usr/bin/env bash
# Cross-builds zeb and its tests for 64-bit ARM Linux (Raspberry Pi class
# machines) into build-arm64/, runs every test under qemu-aarch64-static
# (user-mode emulation: each test puts the emulator in front of the programs
# it runs, so no binfmt handler is registered), then plays the same runs on
# this machine's zeb and on the arm64 zeb and compares the boards byte for
# byte, and cross-builds the arm64 Debian package and checks it. Installs
# the packages it needs when run as root (enabling Debian's arm64 archive in
# dpkg for libc6-dev:arm64 and libfaketime:arm64), and names them otherwise.
#
# ZEB_LINUX_BUILD native build directory whose src/main/zeb is compared
#                 (default build, built here when missing)
# ZEB_JOBS        parallel build and test jobs (default: every core)
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $(dpkg --print-architecture) == arm64 ]]; then
  echo "This machine is arm64 itself: its own build and suite (scripts/test.sh) are the arm64 ones."
  exit 0
fi

# shellcheck source=scripts/deps.sh
source scripts/deps.sh
zeb_no_arguments "scripts/test-arm64.sh" "$@"
zeb_need "${zeb_build_packages[@]}" "${zeb_test_packages[@]}" "${zeb_package_packages[@]}" \
  "${zeb_arm64_packages[@]}"

started=$SECONDS
build="build-arm64"
linux_build=${ZEB_LINUX_BUILD:-build}
# The emulator as cmake/aarch64-linux-gnu.cmake sets it for the tests.
qemu=(qemu-aarch64-static -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/lib)

# The native zeb that the arm64 build's suite compares its zeb with.
if [[ ! -f "$linux_build/CMakeCache.txt" ]]; then
  cmake -S . -B "$linux_build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$linux_build" -j"$zeb_jobs" --target zeb >/dev/null

zeb_build "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
  -DZEB_BUILD_TESTS=ON -DZEB_NATIVE_ZEB="$PWD/$linux_build/src/main/zeb"
built=$SECONDS
echo "arm64 build took $((built - started)) s"

status=0
ctest --test-dir "$build" --output-on-failure -j"$zeb_jobs" || status=1
echo "arm64 suite under emulation took $((SECONDS - built)) s"

# The suite compared the native and arm64 builds run by run; again here on
# one clock, through the libfaketime each build's tests found: a
# static zeb ignores LD_PRELOAD, so this compares the dynamically linked
# variants the date tests run (src/main/dynamic) where the programs are static.
preloadable() {  # BUILD: the zeb of that build that takes a preloaded library
  if grep -qx 'ZEB_STATIC:BOOL=ON' "$1/CMakeCache.txt"; then
    cmake --build "$1" -j"$zeb_jobs" --target zeb_dynamic >/dev/null && echo "$1/src/main/dynamic/zeb"
  else
    echo "$1/src/main/zeb"
  fi
}
faketime_of() { sed -n 's/^ZEB_FAKETIME_LIBRARY:FILEPATH=//p' "$1/CMakeCache.txt"; }
echo "Comparing them on one clock:"
ZEB_FAKETIME_LINUX=$(faketime_of "$linux_build") ZEB_FAKETIME_OTHER=$(faketime_of "$build") \
  bash tests/blackbox/cross_build_test.sh "$(preloadable "$linux_build")" "$(preloadable "$build")" "${qemu[@]}" ||
  status=1

# The arm64 .deb, cross-built from debian/ as Debian builds it.
bash tests/package/cross_package_test.sh arm64 "${qemu[@]}" || status=1

echo "arm64 build and tests took $((SECONDS - started)) s"
exit $status
