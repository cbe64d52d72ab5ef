# shellcheck shell=bash disable=SC2154  # tree, work, jobs, version and source_dir are the caller's
# Sourced by the package tests: copy_tree copies the tree to build from,
# lint runs lintian on what was built, and build_package builds the binary
# package from "$tree" into "$work" and sets deb to its path. Fails (with
# the caller's fail) when dpkg-buildpackage fails, when the compiler warns
# under Debian's hardening flags, when CMake warns, or when the .deb is not
# there. Needs tree, work, jobs, version.
build_package() {  # ARCH ENVIRONMENT-SETTINGS... -- DPKG-BUILDPACKAGE-OPTIONS...
  local arch=$1 started=$SECONDS
  shift
  local settings=()
  while [[ $1 != -- ]]; do settings+=("$1"); shift; done
  shift
  echo "== dpkg-buildpackage $*"
  if ! (cd "$tree" && env "${settings[@]}" dpkg-buildpackage "$@" -j"$jobs" >"$work/build.log" 2>&1); then
    tail -n 60 "$work/build.log"
    fail "dpkg-buildpackage failed"
  fi
  echo "built in $((SECONDS - started)) s"
  # The programs (and the tests, where built) compile without a warning
  # under Debian's hardening flags too.
  if grep -E '^[^ :]+:[0-9]+(:[0-9]+)?: warning:' "$work/build.log"; then
    fail "the build with Debian's flags gave warnings"
  fi
  # Nor does CMake warn while dh_auto_configure configures it.
  if grep -A 8 '^CMake Warning' "$work/build.log"; then
    fail "CMake warned while the package was configured"
  fi
  deb="$work/zeb_${version}_${arch}.deb"
  [[ -f $deb ]] || fail "no $(basename "$deb"); dpkg-buildpackage made: $(cd "$work" && echo *.deb)"
}

# The checkout as it is, less its history and build directories, copied to
# DESTINATION; the tar exclusions after it leave out more.
copy_checkout() {  # DESTINATION [--exclude=PATTERN...]: needs source_dir
  mkdir -p "$1"
  tar -C "$source_dir" --exclude=./.git --exclude=./build --exclude='./build-*' --exclude='./obj-*' "${@:2}" \
    -cf - . | tar -C "$1" -xf -
}

# The tree as it would be checked out: no build directories, and nothing
# that an earlier package build in the tree itself left behind (README:
# dpkg-buildpackage in the checkout): debhelper's logs, substitution
# variables, snippets, stamps and scratch directories, the package's staging
# directory, dpkg's list of files made, and CMake's obj-* build directory.
# (tests/package/leftovers_test.sh builds a package in a copy first.)
copy_tree() {  # DESTINATION: needs source_dir
  copy_checkout "$1" --exclude=./debian/zeb --exclude=./debian/.debhelper --exclude=./debian/tmp \
    --exclude=./debian/files --exclude='./debian/*.substvars' --exclude=./debian/debhelper-build-stamp \
    --exclude='./debian/*.debhelper.log' --exclude='./debian/*.debhelper' --exclude='./debian/*-stamp'
}

# lintian's report on FILE (a .dsc or .changes); fails on any error or
# warning. Needs work.
lint() {  # FILE
  local status=0
  lintian --display-info --fail-on error,warning "$1" >"$work/lintian.out" 2>&1 || status=$?
  grep -v '^running with root privileges is not recommended!$' "$work/lintian.out" || echo "(no tags)"
  ((status == 0)) || fail "lintian found errors or warnings in $(basename "$1")"
}
