#!/usr/bin/env bash
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"  # also when started as "sh scripts/test-arm64.sh"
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
# The emulator as cmake/aarch64-linux-gnu.cmake sets it for the programs
# under test.
qemu=(qemu-aarch64-static)

# The native zeb that the arm64 build's suite compares its zeb with.
zeb_native_zeb "$linux_build"

zeb_build "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
  -DZEB_BUILD_TESTS=ON -DZEB_NATIVE_ZEB="$PWD/$linux_build/src/main/zeb"
built=$SECONDS
echo "arm64 build took $((built - started)) s"

status=0
# The user-mode emulator now and then never comes back from a fork: the
# child spins before it reaches exec, whatever the test (seen in
# FaultTest.ReaderNeverSeesATornGraph and OpeningTheKeptGraphFileDoesNotStopARun,
# on runs that pass natively every time). So a test gets 10 minutes here and
# up to three tries: a fault of zeb's own fails every try.
zeb_ctest "$build" --output-on-failure -j"$zeb_jobs" --timeout 600 --repeat until-pass:3 || status=1
echo "arm64 suite under emulation took $((SECONDS - built)) s"

# The suite compared the native and arm64 builds run by run; again here on
# one clock, through the libfaketime each build's tests found: a
# static zeb ignores LD_PRELOAD, so this compares the dynamically linked
# variants the date tests run (src/main/dynamic) where the programs are static.
faketime_of() { sed -n 's/^ZEB_FAKETIME_LIBRARY:FILEPATH=//p' "$1/CMakeCache.txt"; }
echo "Comparing them on one clock:"
ZEB_FAKETIME_LINUX=$(faketime_of "$linux_build") ZEB_FAKETIME_OTHER=$(faketime_of "$build") \
  bash tests/blackbox/cross_build_test.sh "$(zeb_preloadable "$linux_build")" "$(zeb_preloadable "$build")" \
  "${qemu[@]}" || status=1

# The arm64 .deb, cross-built from debian/ as Debian builds it.
bash tests/package/cross_package_test.sh arm64 "${qemu[@]}" || status=1

echo "arm64 build and tests took $((SECONDS - started)) s"
exit $status
