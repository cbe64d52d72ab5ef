#!/usr/bin/env bash
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"  # also when started as "sh scripts/test.sh"
# Builds zeb and runs every test: the Linux suite (CTest), the build without
# GoogleTest, the Debian package, the scripts' own test, a build with
# -fsanitize= in its flags, the package test after a package build in the
# checkout, the x64 and x86 Windows builds under Wine and their downloads,
# the arm64 build and package under emulation, the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, each fuzz target for a
# minute, and the README played on a fresh Debian root. Every step runs even when an earlier one
# fails; the summary names the failed and skipped ones, and every test that
# CTest skipped, with its reason.
#
#   scripts/test.sh           # everything (what CI runs)
#   scripts/test.sh --quick   # the Linux suite, the build without GoogleTest, the package,
#                             # the scripts' test and the build with -fsanitize= in its flags
#
# Needs root only to install missing packages (it names them otherwise).
# ZEB_JOBS sets the parallel jobs of builds and test runs.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh

quick=false
case $#:${1:-} in
  0:) ;;
  1:--quick) quick=true ;;
  *) zeb_usage "scripts/test.sh [--quick]" ;;
esac
# The Windows and arm64 builds are cross builds from an x86-64 machine; on
# any other (a Raspberry Pi) those two steps are left out.
cross=false
[[ $(dpkg --print-architecture 2>/dev/null) == amd64 ]] && cross=true
packages=("${zeb_build_packages[@]}" "${zeb_test_packages[@]}" "${zeb_package_packages[@]}")
$quick || packages+=("${zeb_fuzz_packages[@]}" "${zeb_readme_packages[@]}")
if ! $quick && $cross; then packages+=("${zeb_windows_packages[@]}" "${zeb_arm64_packages[@]}"); fi
zeb_need "${packages[@]}"

started=$SECONDS
summary=()
failed=0
# Every ctest run of the steps leaves its JUnit report here (zeb_ctest).
ZEB_CTEST_REPORTS=$(mktemp -d)
export ZEB_CTEST_REPORTS
trap 'rm -rf "$ZEB_CTEST_REPORTS"' EXIT
step() {  # NAME COMMAND...: exit status 77 skips the step, for the reason on its "SKIP:" line
  local name=$1 began=$SECONDS status=0 output
  shift
  echo "==== $name"
  output=$(mktemp)
  "$@" 2>&1 | tee "$output" || status=${PIPESTATUS[0]}
  if ((status == 77)); then
    summary+=("skipped $name: $(sed -n 's/^SKIP: //p' "$output" | tail -n 1)")
  elif ((status)); then
    summary+=("FAILED  $name ($((SECONDS - began)) s, exit status $status)")
    failed=$((failed + 1))
  else
    summary+=("ok      $name ($((SECONDS - began)) s)")
  fi
  rm -f "$output"
}

linux_suite() {
  # Tests on, whatever an earlier configure without GoogleTest left cached.
  zeb_build build -DCMAKE_BUILD_TYPE=Release -DZEB_BUILD_TESTS=ON &&
    zeb_ctest build --output-on-failure -j"$zeb_jobs"
}

step "Linux suite (CTest)" linux_suite
step "build and install without GoogleTest" bash tests/package/no_gtest_test.sh
step "Debian package" bash tests/package/package_test.sh
# The scripts themselves: package checks, sh, usage lines, the skipped tests' list.
step "scripts" bash tests/package/scripts_test.sh
# -fsanitize= in CMAKE_CXX_FLAGS makes the build dynamic, and its zeb runs.
step "a build with -fsanitize= in its flags" bash tests/package/sanitizer_flags_test.sh
if ! $quick; then
  # The README's package build in the checkout, then the package test there.
  step "Debian package after a package build in the checkout" bash tests/package/leftovers_test.sh
fi
if ! $quick && $cross; then
  # The native Windows builds, x64 and x86: every test of each under the
  # Wine of its architecture, the same runs on the Linux and the Windows
  # builds compared byte for byte, and both downloads (zips) built, listed
  # and installed.
  step "Windows builds (x64, x86) under Wine, and the downloads" bash scripts/test-windows.sh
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
  # The README followed to the letter on a fresh Debian root, as a new user:
  # its Set-up (with scripts/test.sh --quick), Installing, a board with the
  # wrapper, and the web page. Needs root; skipped otherwise.
  step "the README on a fresh Debian root" bash tests/package/readme_root_test.sh
  # Nodes on separate machines: a file server and two nodes, each a qemu
  # machine with its own kernel, sharing the board over NFS v3, NFS v4.2 and
  # SMB 3.1.1. Skipped, with the reason, where no machine can be had.
  step "nodes on separate machines (NFS v3, NFS v4.2, SMB 3.1.1)" bash scripts/test-network.sh
fi

# Each skipped test and the reason it gave, from the reports of the runs.
skips() {
  local report reports=()
  for report in "$ZEB_CTEST_REPORTS"/*.xml; do
    [[ -s $report ]] && reports+=("$(basename "$report" | cut -d. -f1)=$report")
  done
  ((${#reports[@]} == 0)) || python3 scripts/ctest-skips.py "${reports[@]}"
}

echo "==== summary ($((SECONDS - started)) s)"
printf '%s\n' "${summary[@]}"
skips
if ((failed)); then
  echo "test: $failed step(s) failed" >&2
  exit 1
fi
echo "test: every step passed"
