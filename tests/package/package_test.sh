#!/usr/bin/env bash
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"  # also when started as "sh tests/package/package_test.sh"
# Builds the Debian package as Debian does, with dpkg-buildpackage, from a
# copy of the tree in a scratch directory (the package lands beside the tree
# it was built from). Then: lintian must find no error and no warning in the
# source or the binary package; the package must hold the programs
# stripped, the manual compressed (zeb-door.1 a page of its own, zeb-log.1
# a link to zeb.1), the example board, copyright and changelog; its version must be
# the project's; and the programs unpacked from it must run a visit.
#
# usage: tests/package/package_test.sh        (ZEB_JOBS: parallel jobs)
set -euo pipefail
(($# == 0)) || { echo "usage: tests/package/package_test.sh" >&2; exit 2; }
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/package/build_package.sh
source "$source_dir/tests/package/build_package.sh"
jobs=${ZEB_JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Run as root, the package build's test suite also runs zeb as another
# account, which must be able to reach the build tree.
chmod 755 "$work"

fail() {
  echo "package: $*" >&2
  exit 1
}

project_version=$(sed -n 's/^project(zeb VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
package_version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
[[ -n $project_version ]] || fail "no project version in CMakeLists.txt"
[[ $package_version == "$project_version" ]] ||
  fail "debian/changelog is at $package_version, CMakeLists.txt at $project_version"
version=$project_version
arch=$(dpkg-architecture -qDEB_HOST_ARCH)

tree="$work/zeb-$version"
copy_tree "$tree"
echo "== source package"
(cd "$work" && dpkg-source -b "zeb-$version" >/dev/null)
lint "$work/zeb_$version.dsc"

# With the test suite.
build_package "$arch" -- -us -uc -b
echo "== lintian $(basename "$deb" .deb).changes"
lint "$work/zeb_${version}_${arch}.changes"

[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "the package is not at version $version"
[[ $(dpkg-deb -f "$deb" Architecture) == "$arch" ]] || fail "the package is not for $arch"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "the package does not depend on the C library"

# Every path, with " -> target" for links.
contents=$(dpkg-deb -c "$deb" | sed -E 's/^([^ ]+ +){5}//')
for path in ./usr/bin/zeb ./usr/bin/zeb-log ./usr/bin/zeb-door ./usr/share/man/man1/zeb.1.gz \
            ./usr/share/man/man1/zeb-door.1.gz "./usr/share/man/man1/zeb-log.1.gz -> zeb.1.gz" \
            ./usr/share/doc/zeb/copyright ./usr/share/doc/zeb/changelog.gz \
            ./usr/share/doc/zeb/examples/board/ZEB.CF; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
if grep -E '^\./usr/share/man/.*\.[0-9]$' <<<"$contents"; then fail "uncompressed manual pages"; fi

root="$work/root"
dpkg -x "$deb" "$root"
for program in zeb zeb-log zeb-door; do
  if readelf -S --wide "$root/usr/bin/$program" | grep -qE '\.symtab|\.debug_'; then
    fail "usr/bin/$program is not stripped"
  fi
done
zcat "$root/usr/share/man/man1/zeb.1.gz" | mandoc -T lint -W warning

# The packaged programs: version and usage before any file is looked for,
# then a visit on the example board.
empty="$work/empty"
mkdir "$empty"
[[ $(cd "$empty" && env -i PATH=/usr/bin:/bin "$root/usr/bin/zeb" --version) == "zeb $version" ]] ||
  fail "the packaged zeb does not say it is version $version"
[[ $(cd "$empty" && env -i PATH=/usr/bin:/bin "$root/usr/bin/zeb-log" --version) == "zeb-log $version" ]] ||
  fail "the packaged zeb-log does not say it is version $version"
(cd "$empty" && env -i PATH=/usr/bin:/bin "$root/usr/bin/zeb" --help) | grep -q '^usage: zeb ' ||
  fail "the packaged zeb --help prints no usage"
[[ -z $(ls -A "$empty") ]] || fail "--help or --version left files behind"

board="$work/board"
cp -r "$root/usr/share/doc/zeb/examples/board" "$board"
(
  cd "$board"
  export ZEB="$board/"
  "$root/usr/bin/zeb-door" Chess -- true
  "$root/usr/bin/zeb-log" --check >/dev/null
  "$root/usr/bin/zeb-log" | grep -q ' Chess ' || fail "the packaged zeb-log does not list the visit"
)
[[ -s "$board/DOORSTAT.ANS" ]] || fail "the packaged zeb drew no graph"
[[ $(stat -c %s "$board/ZEB.CFL") -eq 41 ]] || fail "the packaged zeb wrote no record"

# A package whose version is not the project's is refused while it builds.
mismatch="$work/mismatch"
copy_tree "$mismatch"
sed -i "1s/($version)/(9.9.9)/" "$mismatch/debian/changelog"
if (cd "$mismatch" && dpkg-buildpackage -us -uc -b -Pnocheck >"$work/mismatch.log" 2>&1); then
  fail "a changelog at 9.9.9 built a package of the $version sources"
fi
grep -q "debian/changelog says 9.9.9, CMakeLists.txt says $version" "$work/mismatch.log" ||
  { tail -n 20 "$work/mismatch.log"; fail "the version mismatch failed the build for another reason"; }

echo "package: $(basename "$deb") is lintian-clean, holds the stripped programs, the compressed manual and" \
  "the example board, says version $version, and its zeb recorded a visit"
