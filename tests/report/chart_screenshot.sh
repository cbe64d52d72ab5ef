#!/usr/bin/env bash
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"  # also when started as "sh chart_screenshot.sh"
# Renders a chart of zeb-log (an SVG file) to a PNG with headless Chromium,
# for a person to look at: labels that overlap, a legend cut off, colours
# hard to tell apart. The window is the picture's own size (its width and
# height attributes) unless WIDTH and HEIGHT are given.
#
# usage: chart_screenshot.sh SVG OUT.png [WIDTH HEIGHT]
# Exits 77 with a SKIP line where Chromium is not installed (Debian's
# package chromium).
set -euo pipefail
if (($# != 2 && $# != 4)); then
  echo "usage: chart_screenshot.sh SVG OUT.png [WIDTH HEIGHT]" >&2
  exit 2
fi
svg=$(realpath -- "$1")
out=$(realpath -m -- "$2")
[[ -f $svg ]] || { echo "chart_screenshot.sh: no file $1" >&2; exit 2; }
command -v chromium >/dev/null || { echo "SKIP: chromium is not installed (Debian package chromium)"; exit 77; }

# The first width and height attributes of the svg element, in pixels.
size_of() {  # ATTRIBUTE
  tr '\n' ' ' <"$svg" | sed -n "s/^.*<svg[^>]*[[:space:]]$1=\"\([0-9][0-9]*\)\".*$/\1/p"
}
width=${3:-$(size_of width)}
height=${4:-$(size_of height)}
if [[ ! $width =~ ^[0-9]+$ || ! $height =~ ^[0-9]+$ ]]; then
  echo "chart_screenshot.sh: $1 has no width and height in pixels: give WIDTH and HEIGHT" >&2
  exit 2
fi

# Headless Chromium lays out a window less than about 150 pixels tall
# wrongly (the picture comes out cut and shifted): a shorter picture gets a
# taller window, white below it.
((height >= 150)) || height=150

# A profile of its own, so that it neither reads nor leaves anything in the
# user's, nor waits for another Chromium.
profile=$(mktemp -d)
trap 'rm -rf -- "$profile"' EXIT
rm -f -- "$out"
log=$profile/chromium.log
if ! HOME=$profile chromium --headless --disable-gpu --no-sandbox --user-data-dir="$profile" \
  --hide-scrollbars --screenshot="$out" --window-size="$width,$height" "file://$svg" >"$log" 2>&1 ||
  [[ $(head -c 8 "$out" 2>/dev/null | od -A n -t x1 | tr -d ' \n') != 89504e470d0a1a0a ]]; then
  echo "chart_screenshot.sh: chromium wrote no PNG to $out:" >&2
  cat "$log" >&2
  exit 1
fi
echo "$out: ${width}x$height"
