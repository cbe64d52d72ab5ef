#!/usr/bin/env bash
# shellcheck disable=SC2034  # the lists and zeb_jobs are for the scripts that source this
# The Debian packages each step needs, and zeb_need, which installs the
# missing ones when run as root (with apt-get) and otherwise names them with
# the command for root to run. Sourced by the other scripts; each script
# asks for its whole list before it starts, so nothing is found missing
# half-way through.
set -euo pipefail

zeb_build_packages=(cmake g++ make)
zeb_test_packages=(libgtest-dev libgmock-dev libfaketime python3 mandoc strace shellcheck procps)
zeb_example_packages=(libfaketime mandoc)
zeb_package_packages=(build-essential debhelper dpkg-dev lintian)
zeb_windows_packages=(g++-mingw-w64-x86-64-posix wine64 googletest)
zeb_fuzz_packages=(clang libclang-rt-14-dev)
# The arm64 build: the cross compiler and the emulator, and from Debian's
# arm64 archive the C library the package build links against and the
# libfaketime the emulated date tests preload.
zeb_arm64_packages=(g++-aarch64-linux-gnu qemu-user-static googletest libc6-dev:arm64 libfaketime:arm64)

# Parallel jobs of builds and test runs.
zeb_jobs=${ZEB_JOBS:-$(nproc)}

zeb_need() {  # PACKAGE...
  local package missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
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

# Refuses any argument with the script's usage line, for scripts that take
# none.
zeb_no_arguments() {  # USAGE "$@"
  local usage=$1
  shift
  (($# == 0)) || { echo "usage: $usage" >&2; exit 2; }
}
