#!/usr/bin/env bash
# shellcheck disable=SC2034  # the lists and zeb_jobs are for the scripts that source this
# The Debian packages each step needs, and zeb_need, which installs the
# missing ones when run as root (with apt-get) and otherwise names them with
# the command for root to run. Sourced by the other scripts; each script
# asks for its whole list before it starts, so nothing is found missing
# half-way through.
set -euo pipefail

zeb_build_packages=(cmake g++ make)
zeb_test_packages=(libgtest-dev libgmock-dev libfaketime python3 mandoc strace shellcheck procps acl libxml2-utils)
zeb_example_packages=(libfaketime mandoc)
zeb_package_packages=(build-essential debhelper dpkg-dev lintian)
# The Windows builds, x86-64 and 32-bit x86, and the Wine of each: wine64,
# and from Debian's i386 archive the 32-bit loader.
zeb_windows_packages=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 wine32:i386 googletest)
# The Windows download (scripts/package-windows.sh): both builds without
# their tests, the manual as HTML, the zips written by Python.
zeb_windows_zip_packages=(cmake make g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mandoc python3)
zeb_fuzz_packages=(clang libclang-rt-14-dev)
# The README played on a scratch Debian root (tests/package/readme_root_test.sh):
# debootstrap makes it, ip and curl reach the web server in it.
zeb_readme_packages=(debootstrap iproute2 curl)
# The arm64 build: the cross compiler and the emulator, and from Debian's
# arm64 archive the C library the package build links against and the
# libfaketime the emulated date tests preload.
zeb_arm64_packages=(g++-aarch64-linux-gnu qemu-user-static googletest libc6-dev:arm64 libfaketime:arm64)

# Parallel jobs of builds and test runs.
zeb_jobs=${ZEB_JOBS:-$(nproc)}

# Whether PACKAGE is installed for this machine's own architecture (or as
# an architecture-independent one); NAME:ARCH asks for that architecture.
# libfaketime:arm64 alone does not make libfaketime installed.
zeb_installed() {  # PACKAGE
  local name=${1%%:*} architecture native statuses
  native=$(dpkg --print-architecture)
  architecture=$native
  [[ $1 == *:* ]] && architecture=${1#*:}
  statuses=$(dpkg-query -W -f='${Architecture} ${Status}\n' "$name" 2>/dev/null) || true
  grep -qxF "$architecture install ok installed" <<<"$statuses" && return 0
  [[ $1 != *:* ]] && grep -qxF "all install ok installed" <<<"$statuses"
}

zeb_need() {  # PACKAGE...
  local package missing=() wanted=()
  # Each package once, in the order first named.
  for package in "$@"; do
    [[ " ${wanted[*]} " == *" $package "* ]] || wanted+=("$package")
  done
  for package in "${wanted[@]}"; do
    zeb_installed "$package" || missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  # Packages of another architecture (NAME:arm64) need it enabled in dpkg.
  local architecture architectures=()
  for architecture in $(printf '%s\n' "${missing[@]}" | sed -n 's/^[^:]*:\(.*\)$/\1/p' | sort -u); do
    [[ $architecture == "$(dpkg --print-architecture)" ]] && continue
    dpkg --print-foreign-architectures | grep -qxF "$architecture" || architectures+=("$architecture")
  done
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
    for architecture in "${architectures[@]}"; do
      echo "Enabling Debian's $architecture packages"
      dpkg --add-architecture "$architecture"
    done
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them as root with:" >&2
    for architecture in "${architectures[@]}"; do
      echo "  dpkg --add-architecture $architecture && apt-get update" >&2
    done
    echo "  apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

# The older interface, which bench/run.sh uses: ZEB_DEPS names packages
# needed beyond the build and test ones, checked as soon as this is sourced.
if [[ -n ${ZEB_DEPS:-} ]]; then
  # shellcheck disable=SC2086  # a list of words
  zeb_need "${zeb_build_packages[@]}" "${zeb_test_packages[@]}" $ZEB_DEPS
fi

# Configures BUILD_DIR from the tree with the CMake options given, quietly
# unless it fails, then builds the targets after -- (everything without
# them) with zeb_jobs parallel jobs.
zeb_build() {  # BUILD_DIR [CMAKE_OPTION...] [-- TARGET...]
  local build=$1 options=()
  shift
  while (($#)) && [[ $1 != -- ]]; do
    options+=("$1")
    shift
  done
  (($#)) && shift
  cmake -S . -B "$build" "${options[@]}" >/dev/null
  cmake --build "$build" -j"$zeb_jobs" ${1:+--target "$@"}
}

# zeb-log built for timing (Release, no tests) in BUILD_DIR and installed
# at WORK_DIR/zeb-log, WORK_DIR made afresh: timed as installed, not as the
# file the linker wrote (see bench/run.sh).
zeb_bench_zeb_log() {  # BUILD_DIR WORK_DIR
  zeb_build "$1" -DCMAKE_BUILD_TYPE=Release -DZEB_BUILD_TESTS=OFF -- zeb-log >/dev/null
  rm -rf "$2"
  mkdir -p "$2"
  install -m 755 "$1/src/main/zeb-log" "$2/zeb-log"
}

# The Linux zeb that a cross build's suite compares its own with: builds
# zeb in BUILD_DIR, configuring it first (Release) where it is not yet.
zeb_native_zeb() {  # BUILD_DIR
  if [[ ! -f $1/CMakeCache.txt ]]; then
    cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$1" -j"$zeb_jobs" --target zeb >/dev/null
}

# Builds, in the configured BUILD_DIR, the zeb that takes a preloaded
# library (libfaketime's clock): a static zeb ignores LD_PRELOAD, so where
# the programs are static it is their dynamically linked variant. Prints
# its path. Which one it is, the build decides (src/main/CMakeLists.txt).
zeb_preloadable() {  # BUILD_DIR
  cmake --build "$1" -j"$zeb_jobs" --target zeb_preloadable >/dev/null && cat "$1/preloadable-zeb"
}

# Runs ctest on BUILD_DIR with the options given. Where ZEB_CTEST_REPORTS
# names a directory (scripts/test.sh sets it), ctest also leaves its JUnit
# report there, named after the build directory, from which the summary of
# scripts/test.sh lists each skipped test with its reason.
zeb_ctest() {  # BUILD_DIR [CTEST_OPTION...]
  local build=$1 report=()
  shift
  if [[ -n ${ZEB_CTEST_REPORTS:-} ]]; then
    report=(--output-junit "$(mktemp -p "$ZEB_CTEST_REPORTS" --suffix=.xml "$(basename "$build").XXXXXX")")
  fi
  ctest --test-dir "$build" "$@" "${report[@]}"
}

# Refuses the script's words with its usage line.
zeb_usage() {  # USAGE
  echo "usage: $1" >&2
  exit 2
}

# Refuses any argument with the script's usage line, for scripts that take
# none.
zeb_no_arguments() {  # USAGE "$@"
  (($# == 1)) || zeb_usage "$1"
}

# The Windows targets, by the names of their downloads: x64 (x86-64, run by
# wine64 in a 64-bit prefix) and x86 (i686, run by Wine's 32-bit loader in a
# 32-bit prefix, where nothing 64-bit can run). Sets, for TARGET:
#   zeb_windows_toolchain  the CMake toolchain file
#   zeb_windows_prefix     the prefix of its mingw-w64 tools' names
#   zeb_windows_wine       the Wine loader that runs its programs
#   zeb_windows_winearch   the prefix's architecture (WINEARCH)
#   zeb_windows_machine    the machine field of its programs' PE header (hex)
#   zeb_windows_processor  PROCESSOR_ARCHITECTURE as its programs see it
zeb_windows_target() {  # TARGET
  case $1 in
    x64)
      zeb_windows_toolchain=cmake/mingw-w64.cmake
      zeb_windows_prefix=x86_64-w64-mingw32
      zeb_windows_wine=/usr/lib/wine/wine64
      zeb_windows_winearch=win64
      zeb_windows_machine=8664
      zeb_windows_processor=AMD64
      ;;
    x86)
      zeb_windows_toolchain=cmake/mingw-w64-i686.cmake
      zeb_windows_prefix=i686-w64-mingw32
      zeb_windows_wine=/usr/lib/wine/wine
      zeb_windows_winearch=win32
      zeb_windows_machine=014c
      zeb_windows_processor=x86
      ;;
    *)
      echo "zeb_windows_target: no Windows target $1 (x64, x86)" >&2
      return 2
      ;;
  esac
}

# The machine field of a PE program's header, as four hex digits (8664 for
# x86-64, 014c for x86); empty for anything else.
zeb_pe_machine() {  # PROGRAM
  local at signature
  at=$(od -A n -j 60 -N 4 -t u4 "$1" 2>/dev/null | tr -d ' ')
  [[ -n $at ]] || return 0
  signature=$(od -A n -j "$at" -N 4 -t x1 "$1" 2>/dev/null | tr -d ' ')
  [[ $signature == 50450000 ]] || return 0
  od -A n -j $((at + 4)) -N 2 -t x2 "$1" | tr -d ' '
}

# Makes the environment of Wine prefix PREFIX for TARGET (zeb_windows_target
# above) the current one: WINEPREFIX and WINEARCH exported, no window, no
# Mono or Gecko installer; creates the prefix when it is missing, refuses one
# of the other architecture, starts its server (so that neither it nor the
# helper processes Wine starts with the first program inherit a test's
# output pipes, for which CTest would wait) and checks that a program there
# runs as TARGET's. Meant for a subshell or a script of its own: it exports.
zeb_wine_prefix() {  # TARGET PREFIX
  zeb_windows_target "$1" || return
  export WINEPREFIX=$2 WINEARCH=$zeb_windows_winearch WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  unset DISPLAY
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    echo "Initialising the $WINEARCH Wine prefix $WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    # It may complain about parts it lacks, and still make the prefix.
    "$zeb_windows_wine" wineboot --init </dev/null >/dev/null 2>&1 || true
    wineserver -w  # the registry files are written when the server ends
    [[ -f $WINEPREFIX/system.reg ]] || { echo "wineboot could not make $WINEPREFIX" >&2; return 1; }
  fi
  if ! grep -qx "#arch=$WINEARCH" "$WINEPREFIX/system.reg"; then
    echo "$WINEPREFIX is not a $WINEARCH Wine prefix: remove it, or name another" >&2
    return 1
  fi
  wineserver -p || true
  local seen
  seen=$("$zeb_windows_wine" cmd /c 'echo %PROCESSOR_ARCHITECTURE%' </dev/null 2>/dev/null | tr -d '\r')
  if [[ $seen != "$zeb_windows_processor" ]]; then
    echo "$zeb_windows_wine in $WINEPREFIX runs programs as '$seen', not $zeb_windows_processor" >&2
    return 1
  fi
}
