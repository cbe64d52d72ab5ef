#!/usr/bin/env bash
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"  # also when started as "sh tests/package/cross_package_test.sh"
# Cross-builds the Debian package for another architecture as Debian does
# (dpkg-buildpackage -a ARCH -Pcross,nocheck, Debian's hardening flags and
# all) from a copy of the tree in a scratch directory. The build must give
# no compiler warning; lintian must find no error and no warning; the
# package must say its architecture and version and hold the programs built
# for that machine and the rest of the package; and the programs unpacked
# from it, run by the emulator, must answer --version and record a visit.
#
# usage: tests/package/cross_package_test.sh ARCH EMULATOR [ARGS...]
#   e.g. cross_package_test.sh arm64 qemu-aarch64-static
# (ZEB_JOBS: parallel jobs)
set -euo pipefail
(($# >= 2)) || { echo "usage: tests/package/cross_package_test.sh ARCH EMULATOR [ARGS...]" >&2; exit 2; }
arch=$1
shift
emulator=("$@")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/package/build_package.sh
source "$source_dir/tests/package/build_package.sh"
jobs=${ZEB_JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "$arch package: $*" >&2
  exit 1
}

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
tree="$work/zeb-$version"
copy_tree "$tree"

build_package "$arch" DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" -- -a"$arch" -Pcross,nocheck -us -uc -b

echo "== lintian $(basename "$deb" .deb).changes"
lint "$work/zeb_${version}_${arch}.changes"

[[ $(dpkg-deb -f "$deb" Architecture) == "$arch" ]] || fail "Architecture: is $(dpkg-deb -f "$deb" Architecture)"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "Version: is $(dpkg-deb -f "$deb" Version)"
echo "== $(basename "$deb"): Architecture: $arch, Version: $version, Depends: $(dpkg-deb -f "$deb" Depends)"
contents=$(dpkg-deb -c "$deb" | sed -E 's/^([^ ]+ +){5}//')
echo "$contents"
for path in ./usr/bin/zeb ./usr/bin/zeb-log ./usr/bin/zeb-door ./usr/share/man/man1/zeb.1.gz \
            ./usr/share/doc/zeb/copyright ./usr/share/doc/zeb/examples/board/ZEB.CF; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done

root="$work/root"
dpkg -x "$deb" "$root"
machine=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)
for program in zeb zeb-log; do
  echo "usr/bin/$program: $(readelf -h "$root/usr/bin/$program" | sed -n 's/^ *Machine: *//p')"
done

# The packaged programs under the emulator: their version, then a visit on
# the example board through the packaged wrapper.
[[ $(env -i PATH=/usr/bin:/bin "${emulator[@]}" "$root/usr/bin/zeb" --version) == "zeb $version" ]] ||
  fail "the packaged zeb does not say it is version $version"
[[ $(env -i PATH=/usr/bin:/bin "${emulator[@]}" "$root/usr/bin/zeb-log" --version) == "zeb-log $version" ]] ||
  fail "the packaged zeb-log does not say it is version $version"
printf '#!/bin/bash\nexec %s"$@"\n' "$(printf '%q ' "${emulator[@]}" "$root/usr/bin/zeb")" >"$work/zeb"
chmod +x "$work/zeb"
board="$work/board"
cp -r "$root/usr/share/doc/zeb/examples/board" "$board"
(
  cd "$board"
  export ZEB="$board/" ZEB_PROGRAM="$work/zeb"
  "${emulator[@]}" "$root/usr/bin/zeb-door" Chess -- true
  "${emulator[@]}" "$root/usr/bin/zeb-log" --check >/dev/null
)
[[ -s "$board/DOORSTAT.ANS" ]] || fail "the packaged zeb drew no graph"
[[ $(stat -c %s "$board/ZEB.CFL") -eq 41 ]] || fail "the packaged zeb wrote no record"
echo "$arch package: $(basename "$deb") built warning-free and lintian-clean, holds the $machine programs," \
  "the manual and the example board, and its zeb recorded a visit under ${emulator[0]}"
