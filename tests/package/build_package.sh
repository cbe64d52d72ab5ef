# Sourced by the package tests: builds the binary package from "$tree" into
# "$work" and sets deb to its path. Fails (with the caller's fail) when
# dpkg-buildpackage fails, when the compiler warns under Debian's hardening
# flags, or when the .deb is not there. Needs tree, work, jobs, version.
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
  deb="$work/zeb_${version}_${arch}.deb"
  [[ -f $deb ]] || fail "no $(basename "$deb"); dpkg-buildpackage made: $(cd "$work" && echo *.deb)"
}
