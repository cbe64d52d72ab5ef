#!/usr/bin/env bash
# Builds zeb and runs every test: the Linux suite (CTest), the build without
# GoogleTest, the Debian package, the Windows build under Wine, the arm64
# build and package under emulation, the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzz target for
# a minute. Every step runs even when an earlier one fails; the summary
# names the failed ones.
#
#   scripts/test.sh           # everything (what CI runs)
#   scripts/test.sh --quick   # the Linux suite, the build without GoogleTest and the package
#
# Needs root only to install missing packages (it names them otherwise).
# ZEB_JOBS sets the parallel jobs of builds and test runs.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh

quick=false
case ${1:-} in
  "") ;;
  --quick) quick=true ;;
  *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac
# The Windows and arm64 builds are cross builds from an x86-64 machine; on
# any other (a Raspberry Pi) those two steps are left out.
cross=false
[[ $(dpkg --print-architecture 2>/dev/null) == amd64 ]] && cross=true
packages=("${zeb_build_packages[@]}" "${zeb_test_packages[@]}" "${zeb_package_packages[@]}")
$quick || packages+=("${zeb_fuzz_packages[@]}")
if ! $quick && $cross; then packages+=("${zeb_windows_packages[@]}" "${zeb_arm64_packages[@]}"); fi
zeb_need "${packages[@]}"

started=$SECONDS
summary=()
failed=0
step() {  # NAME COMMAND...
  local name=$1 began=$SECONDS status=0
  shift
  echo "==== $name"
  "$@" || status=$?
  if ((status)); then
    summary+=("FAILED  $name ($((SECONDS - began)) s, exit status $status)")
    failed=$((failed + 1))
  else
    summary+=("ok      $name ($((SECONDS - began)) s)")
  fi
}

linux_suite() {
  # Tests on, whatever an earlier configure without GoogleTest left cached.
  zeb_build build -DCMAKE_BUILD_TYPE=Release -DZEB_BUILD_TESTS=ON &&
    ctest --test-dir build --output-on-failure -j"$zeb_jobs"
}

step "Linux suite (CTest)" linux_suite
step "build and install without GoogleTest" bash tests/package/no_gtest_test.sh
step "Debian package" bash tests/package/package_test.sh
if ! $quick && $cross; then
  # The native Windows build: every test under Wine, and the same runs on
  # both builds compared byte for byte.
  step "Windows build under Wine" bash scripts/test-windows.sh
  step "Windows build without GoogleTest" bash tests/package/no_gtest_test.sh --windows
  # The arm64 build (Raspberry Pi class boards): every test under user-mode
  # emulation, the same runs compared with the native build's, and the arm64
  # Debian package.
  step "arm64 build under emulation, and its package" bash scripts/test-arm64.sh
fi
if ! $quick; then
  # The whole suite with the sanitizers; any report fails it.
  step "sanitizers (ASan, UBSan)" bash scripts/test-sanitize.sh
  # Each fuzz target for 60 seconds; a crash, report, leak or timeout fails it.
  step "fuzz targets, 60 s each" bash scripts/fuzz.sh 60
fi

echo "==== summary ($((SECONDS - started)) s)"
printf '%s\n' "${summary[@]}"
if ((failed)); then
  echo "test: $failed step(s) failed" >&2
  exit 1
fi
echo "test: every step passed"
