#!/usr/bin/env bash
# Builds the .deb from a configured build directory, checks what it holds,
# unpacks it into a scratch root and plays a visit with the zeb inside it.
#
# usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/zeb_*.deb | head -n 1)

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in ./usr/bin/zeb ./usr/bin/zeb-log ./usr/bin/zeb-door ./usr/share/man/man1/zeb.1 \
            ./usr/share/man/man1/zeb-door.1 ./usr/share/man/man1/zeb-log.1 ./usr/share/doc/zeb/README.md \
            ./usr/share/doc/zeb/examples/board/ZEB.CF; do
  grep -qxF "$path" <<<"$contents" || { echo "the package lacks $path"; exit 1; }
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
board="$root/board"
cp -r "$root/usr/share/doc/zeb/examples/board" "$board"
(
  cd "$board"
  export ZEB="$board/"
  "$root/usr/bin/zeb-door" Chess -- true
  "$root/usr/bin/zeb-log" --check >/dev/null
)
[[ -s "$board/DOORSTAT.ANS" ]] || { echo "the packaged zeb drew no graph"; exit 1; }
[[ $(stat -c %s "$board/ZEB.CFL") -eq 41 ]] || { echo "the packaged zeb wrote no record"; exit 1; }
if command -v mandoc >/dev/null; then mandoc -T lint "$source_dir/man/zeb.1"; fi
echo "package: $(basename "$deb") holds the programs, manual and example board; its zeb recorded a visit"
