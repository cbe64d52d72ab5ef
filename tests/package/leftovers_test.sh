#!/usr/bin/env bash
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"  # also when started as "sh tests/package/leftovers_test.sh"
# The README's package build in the checkout itself (dpkg-buildpackage -us
# -uc -b -Pnocheck, under Installing), and then the package test run from
# that same checkout: what the first build left in the tree (debhelper's
# log, substitution variables and stamps, the staging directory debian/zeb,
# debian/files, obj-*) must stay out of the tree the package test builds
# from, or lintian refuses its source package. Both run in a copy of the
# checkout in a scratch directory, so the checkout itself is left alone.
#
# usage: tests/package/leftovers_test.sh        (ZEB_JOBS: parallel jobs)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/package/build_package.sh
source "$source_dir/tests/package/build_package.sh"
(($# == 0)) || { echo "usage: tests/package/leftovers_test.sh" >&2; exit 2; }
jobs=${ZEB_JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Run as root, the package test's build runs zeb as another account too.
chmod 755 "$work"

fail() {
  echo "leftovers: $*" >&2
  exit 1
}

# The checkout as it is, less its build directories and history.
checkout="$work/zeb"
copy_checkout "$checkout"
(cd "$checkout" && find . | sort) >"$work/before"

echo "== dpkg-buildpackage -us -uc -b -Pnocheck, in the checkout"
started=$SECONDS
if ! (cd "$checkout" && dpkg-buildpackage -us -uc -b -Pnocheck -j"$jobs" >"$work/build.log" 2>&1); then
  tail -n 40 "$work/build.log"
  fail "the README's package build failed"
fi
echo "built in $((SECONDS - started)) s; it left in the tree:"
(cd "$checkout" && find . | sort) >"$work/after"
comm -13 "$work/before" "$work/after" | { grep -Ev '^\./(obj-[^/]*|debian/(zeb|\.debhelper))/.' || true; } | sed 's/^/  /'
# Without them this test would prove nothing.
for leftover in debian/zeb.debhelper.log debian/zeb.substvars debian/files debian/zeb; do
  [[ -e "$checkout/$leftover" ]] || fail "the package build left no $leftover: this test needs them to mean anything"
done

echo "== tests/package/package_test.sh, from that checkout"
bash "$checkout/tests/package/package_test.sh" || fail "the package test failed after a package build in the checkout"
echo "leftovers: after the README's package build in the checkout, the package test still passes there"
