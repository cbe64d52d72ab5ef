#!/usr/bin/env bash
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"  # also when started as "sh tests/package/windows_zip_test.sh"
# The Windows downloads as a sysop gets them. scripts/package-windows.sh
# makes both zips in dist/; each is listed, its members, programs and line
# ends are checked, and it is unpacked into C:\BBS of a Wine prefix of its
# own architecture (the x64 zip under wine64 in a 64-bit prefix, the x86 zip
# under Wine's 32-bit loader in a 32-bit prefix) and installed there as the
# README says. A door batch file as the README's Windows recipe has it makes
# a visit (set ZEB, zeb.exe IN, the door, zeb.exe OUT), a second visit goes
# through zeb-door.exe to a door that is a batch file, a third through
# zeb-door.exe to the program, a board that ends zeb-door.exe with
# TerminateProcess while its door runs leaves no visit open and no door
# running, and zeb-log.exe shows every visit closed, in the log and in the
# usage history that zeb-log.exe --keep-history started.
#
# usage: tests/package/windows_zip_test.sh
# ZEB_WINEPREFIX_X64, ZEB_WINEPREFIX_X86: the Wine prefixes to unpack into
#   (default build-windows-package/wine-x64 and wine-x86, made here);
#   C:\BBS and C:\DOORS in them are made afresh.
set -euo pipefail
(($# == 0)) || { echo "usage: tests/package/windows_zip_test.sh" >&2; exit 2; }
cd "$(dirname "$0")/../.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh
zeb_need "${zeb_windows_zip_packages[@]}" wine64 wine32:i386

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash scripts/package-windows.sh dist
version=$(sed -n 's/^project(zeb VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)

# A file's bytes with CRLF line ends throughout: every LF after a CR, every
# CR before an LF, and a line end at the end.
crlf_only() {  # FILE
  python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
sys.exit(0 if data.endswith(b"\r\n") and data.count(b"\n") == data.count(b"\r\n") == data.count(b"\r") else 1)' "$1"
}

# The runs on the unpacked download, under Wine in a subshell of its own.
# As the README installs it: the zip unpacked (here into C:\BBS), what its
# folder holds copied into C:\BBS\ZEB\, examples\board\ZEB.CF copied into
# the board directory C:\BBS\, and the board's environment with ZEB set and
# C:\BBS\ZEB on its PATH.
visit() {  # TARGET TOP PREFIX PLAYER
  local target=$1 top=$2 player=$4 bbs drive_c
  zeb_wine_prefix "$target" "$3" || return
  drive_c=$WINEPREFIX/drive_c
  bbs=$drive_c/BBS
  rm -rf "$bbs" "$drive_c/DOORS"
  mkdir -p "$bbs/ZEB" "$drive_c/DOORS/STARTRAD"
  python3 -m zipfile -e "dist/$top.zip" "$bbs"
  cp -R "$bbs/$top/." "$bbs/ZEB/"
  cp "$bbs/ZEB/examples/board/ZEB.CF" "$bbs/ZEB.CF"
  # shellcheck disable=SC1003  # a Windows path ends in its backslash
  export ZEB='C:\BBS\' WINEPATH='C:\BBS\ZEB'
  # The door: a program started with the node number, here Wine's own
  # cmd.exe under the door's name, which notes that it ran (the redirection
  # first, as "%1>" would take node 1 for the handle to redirect).
  cp "$drive_c/windows/system32/cmd.exe" "$drive_c/DOORS/STARTRAD/STARTRAD.EXE"
  # The board's door script for a node, as the README's recipe has it.
  # shellcheck disable=SC1003
  printf '%s\r\n' '@echo off' 'cd /d C:\BBS' 'set ZEB=C:\BBS\' \
    'zeb.exe "Star Traders" IN' \
    '>C:\DOORS\STARTRAD\RAN.TXT C:\DOORS\STARTRAD\STARTRAD.EXE /c echo Star Traders on node %1' \
    'zeb.exe "Star Traders" OUT' >"$bbs/NODE1.CMD"
  # The same door started by a batch file of its own, through the wrapper:
  # the batch file gets the node number as the board wrote it.
  # shellcheck disable=SC1003
  printf '%s\r\n' '@echo off' '>C:\DOORS\STARTRAD\RAN2.TXT echo batch door on node %1' >"$drive_c/DOORS/STARTRAD/START.CMD"
  # shellcheck disable=SC1003
  printf '%s\r\n' '@echo off' 'cd /d C:\BBS' \
    'C:\BBS\ZEB\zeb-door.exe "Star Traders" -- C:\DOORS\STARTRAD\START.CMD %1' >"$bbs/NODE2.CMD"

  local wine=$zeb_windows_wine output status
  # The usage history, started as README.txt says.
  output=$(cd "$bbs" && timeout 120 "$wine" zeb-log.exe --keep-history </dev/null 2>&1 | tr -d '\r')
  [[ $output == 'zeb-log: created C:\BBS\ZEB.CFH; zeb adds every visit to it from now on' ]] ||
    echo "FAIL: zeb-log.exe --keep-history says: $output"
  status=0
  output=$(timeout 120 "$wine" cmd /c 'C:\BBS\NODE1.CMD' 1 </dev/null 2>&1) || status=$?
  [[ $status -eq 0 ]] || echo "FAIL: NODE1.CMD: exit status $status: $output"
  [[ $(tr -d '\r' <"$drive_c/DOORS/STARTRAD/RAN.TXT" 2>/dev/null) == "Star Traders on node 1" ]] ||
    echo "FAIL: the door did not run from NODE1.CMD: $output"
  status=0
  output=$(timeout 120 "$wine" cmd /c 'C:\BBS\NODE2.CMD' 2 </dev/null 2>&1) || status=$?
  [[ $status -eq 0 ]] || echo "FAIL: NODE2.CMD (zeb-door.exe, a batch door): exit status $status: $output"
  [[ $(tr -d '\r' <"$drive_c/DOORS/STARTRAD/RAN2.TXT" 2>/dev/null) == "batch door on node 2" ]] ||
    echo "FAIL: the batch door did not run from NODE2.CMD: $output"
  [[ -s $bbs/DOORSTAT.ANS ]] || echo "FAIL: OUT drew no graph in C:\\BBS"

  # The same door through zeb-door.exe, then a hang-up as Synchronet makes
  # it: the board player starts the wrapper with a door that waits and ends
  # the wrapper with TerminateProcess while the door runs; the visit must be
  # closed and the door gone.
  # shellcheck disable=SC1003
  printf '%s\r\n' '@echo off' 'cd /d C:\BBS' \
    'C:\BBS\ZEB\zeb-door.exe "Star Traders" -- C:\DOORS\STARTRAD\STARTRAD.EXE /c exit 0' >"$bbs/NODE3.CMD"
  status=0
  output=$(timeout 120 "$wine" cmd /c 'C:\BBS\NODE3.CMD' </dev/null 2>&1) || status=$?
  [[ $status -eq 0 ]] || echo "FAIL: NODE3.CMD (zeb-door.exe): exit status $status: $output"
  cp "$player" "$drive_c/DOORS/PLAYER.EXE"
  status=0
  output=$(cd "$bbs" && timeout 300 "$wine" 'C:\DOORS\PLAYER.EXE' door 2 'C:\BBS' 'C:\BBS\ZEB\zeb-door.exe' </dev/null 2>&1 |
    tr -d '\r') || status=$?
  echo "$output"
  [[ $status -eq 0 ]] || echo "FAIL: the board player's hang-up through zeb-door.exe: exit status $status"

  echo "zeb-log.exe in C:\\BBS:"
  (cd "$bbs" && timeout 120 "$wine" zeb-log.exe </dev/null 2>&1 | tr -d '\r')
  output=$(cd "$bbs" && timeout 120 "$wine" zeb-log.exe --csv </dev/null 2>&1 | tr -d '\r')
  # record,name,start_time,times_accessed,...: three visits, then the two
  # hung up, none open.
  [[ $output == *$'\n0,Star Traders,0,3,'* && $output == *$'\n1,Hang Up,0,2,'* ]] ||
    echo "FAIL: zeb-log.exe does not show three closed visits and two hung up: $output"
  # period,first_day,last_day,door,visits,minutes,seconds,last_use,open: the
  # same visits, none open.
  output=$(cd "$bbs" && timeout 120 "$wine" zeb-log.exe --history --csv </dev/null 2>&1 | tr -d '\r')
  [[ $output == *',Star Traders,3,'*',0'$'\n'*',Hang Up,2,'*',0' && $(wc -l <<<"$output") -eq 3 ]] ||
    echo "FAIL: zeb-log.exe --history does not show the same visits: $output"
  output=$(timeout 60 "$wine" zeb.exe --version </dev/null 2>&1 | tr -d '\r')
  [[ $output == "zeb $version" ]] || echo "FAIL: zeb.exe --version says '$output'"
}

for target in x64 x86; do
  zeb_windows_target "$target"
  top=zeb-$version-windows-$target
  zip=dist/$top.zip
  echo "== $zip"
  [[ -f $zip ]] || { fail "no $zip"; continue; }
  python3 -m zipfile -l "$zip"

  expected=(zeb.exe zeb-log.exe zeb-door.exe README.txt LICENSE man/zeb.1.html
            man/zeb-door.1.html man/zeb-log.1.html examples/board/ZEB.CF)
  listed=$(python3 -c '
import sys, zipfile
for name in zipfile.ZipFile(sys.argv[1]).namelist():
    print(name)' "$zip" | sort)
  members_wanted=$({
    printf '%s/\n' "$top" "$top/man" "$top/examples" "$top/examples/board"
    printf "%s\n" "${expected[@]/#/$top/}"
  } | sort)
  [[ $listed == "$members_wanted" ]] || fail "$zip holds other members than expected:$(diff <(echo "$members_wanted") <(echo "$listed") | sed -n 's/^[<>]/ &/p' | tr '\n' ' ')"

  unpacked=$work/$target
  python3 -m zipfile -e "$zip" "$unpacked"
  for text in README.txt LICENSE examples/board/ZEB.CF; do
    crlf_only "$unpacked/$top/$text" || fail "$top/$text does not have CRLF line ends throughout"
  done
  cmp -s <(tr -d '\r' <"$unpacked/$top/LICENSE") LICENSE || fail "$top/LICENSE is not LICENSE"
  cmp -s <(tr -d '\r' <"$unpacked/$top/examples/board/ZEB.CF") examples/board/ZEB.CF ||
    fail "$top/examples/board/ZEB.CF is not the example board's"
  readme=$(tr -d '\r' <"$unpacked/$top/README.txt")
  # shellcheck disable=SC1003,SC2016  # the README's own words
  for line in "zeb $version for Windows ($target)" '## Windows: `zeb.exe`' '### Windows boards' \
              '## Nodes on several machines, and Windows nodes' '    set ZEB=C:\BBS\' \
              'The usage history works here as on the other systems: `zeb-log --keep-history`,' \
              '`zeb-door.exe NAME -- DOOR-COMMAND [ARGS...]` is the wrapper to use, on every'; do
    grep -qxF -- "$line" <<<"$readme" || fail "$top/README.txt lacks the line '$line'"
  done
  for page in zeb zeb-door zeb-log; do
    html=$unpacked/$top/man/$page.1.html
    { head -n 1 "$html" | grep -qx '<!DOCTYPE html>' && grep -q '<title>ZEB' "$html"; } ||
      fail "$top/man/$page.1.html is not a manual page in HTML"
  done
  for program in "$unpacked/$top"/*.exe; do
    machine=$(zeb_pe_machine "$program")
    [[ $machine == "$zeb_windows_machine" ]] ||
      fail "$top/$(basename "$program") is not a $target program (PE machine '$machine')"
  done

  prefix_variable=ZEB_WINEPREFIX_${target^^}
  prefix=${!prefix_variable:-$PWD/build-windows-package/wine-$target}
  echo "== $zip unpacked into C:\\BBS of $prefix, run by $zeb_windows_wine"
  # The board that ends the wrapper, a test program of the target's own.
  player=$work/board_player-$target.exe
  "${zeb_windows_prefix}-g++-posix" -std=c++17 -O2 -Wall -Wextra -static -o "$player" tests/windows/board_player_windows.cc
  said=$( (visit "$target" "$top" "$prefix" "$player"; status=$?; WINEPREFIX=$prefix wineserver -k 2>/dev/null; exit $status) 2>&1) ||
    fail "the visits from $top did not run: $said"
  echo "$said"
  failures=$((failures + $(grep -c '^FAIL: ' <<<"$said" || true)))
done

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "windows-zip: both downloads hold their members with CRLF text, and their programs make and show visits" \
  "from C:\\BBS under the Wine of their architecture"
