#!/usr/bin/env bash
# zeb-door.cmd under Wine: IN, the door, OUT, and the door's exit code, for a
# program and for a batch file in a directory with blanks.
#
# usage: zeb_door_cmd_test.sh ZEB_EXE WINE   (WINEPREFIX set up by the caller)
set -uo pipefail
zeb_exe=$1
wine=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
windows() { printf 'Z:%s' "${1//\//\\}"; }  # a Linux path as Wine's drive Z: shows it
cp "$source_dir/tools/zeb-door.cmd" "$zeb_exe" "$dir/"
printf '%s\r\n20\r\nM\r\n' "$(windows "$dir/graph.ans")" > "$dir/ZEB.CF"
mkdir -p "$dir/the doors"
printf '@echo off\r\necho door got [%%1] [%%2]\r\nexit /b 7\r\n' > "$dir/the doors/door.cmd"
ZEB="$(windows "$dir")\\"
export ZEB
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
field() { od -A n -j "$(($1 * 41 + $2))" -N "$3" -t "$4" "$dir/ZEB.CFL" | tr -d ' '; }

# A batch file calls the wrapper as a board's door script would.
printf '@echo off\r\ncmd /d /c %s Chess -- cmd /c exit 3\r\necho first=%%errorlevel%%\r\ncmd /d /c %s Poker -- "%s" one "two words"\r\necho second=%%errorlevel%%\r\n' \
  "$(windows "$dir/zeb-door.cmd")" "$(windows "$dir/zeb-door.cmd")" "$(windows "$dir/the doors/door.cmd")" > "$dir/board.cmd"
output=$(cd "$dir" && timeout 120 "$wine" cmd /c "$(windows "$dir/board.cmd")" 2>&1 | tr -d '\r')

[[ $output == *"first=3"* ]] || fail "a program's exit code 3 did not come back: $output"
[[ $output == *"door got [one] [\"two words\"]"* ]] || fail "the door did not get its arguments: $output"
[[ $output == *"second=7"* ]] || fail "a batch door's exit code 7 did not come back: $output"
for record in 0 1; do
  [[ $(field $record 26 2 u2) -eq 1 ]] || fail "record $record: IN not recorded"
  [[ $(field $record 22 4 d4) -eq 0 ]] || fail "record $record: OUT not recorded"
done
[[ -s "$dir/graph.ans" ]] || fail "OUT drew no graph"

# A directory named zeb.exe beside the wrapper is passed over for the zeb.exe
# on PATH; a failing zeb is reported with the door name in quotes.
mkdir -p "$dir/bbs/zeb.exe"
cp "$source_dir/tools/zeb-door.cmd" "$dir/bbs/"
printf '@echo off\r\ncmd /d /c %s Dice -- cmd /c exit 0\r\necho third=%%errorlevel%%\r\n' \
  "$(windows "$dir/bbs/zeb-door.cmd")" > "$dir/board2.cmd"
output=$(cd "$dir" && WINEPATH="$(windows "$dir")" timeout 120 "$wine" cmd /c "$(windows "$dir/board2.cmd")" 2>&1 | tr -d '\r')
[[ $output == *"third=0"* && $output != *"zeb-door:"* ]] || fail "with a directory zeb.exe beside the wrapper: $output"
[[ $(field 2 26 2 u2) -eq 1 && $(field 2 22 4 d4) -eq 0 ]] || fail "with a directory zeb.exe beside the wrapper, the visit was not recorded"
printf '@echo off\r\nset ZEB=%s\\\r\ncmd /d /c %s "Bad Door" -- cmd /c exit 0\r\n' \
  "$(windows "$dir/missing")" "$(windows "$dir/zeb-door.cmd")" > "$dir/board3.cmd"
output=$(cd "$dir" && timeout 120 "$wine" cmd /c "$(windows "$dir/board3.cmd")" 2>&1 | tr -d '\r')
[[ $output == *'zeb-door: door "Bad Door": '*'zeb.exe IN failed with exit code 1'* ]] || fail "a failing zeb was not reported with the door name in quotes: $output"

# The command line: no arguments, or a name without a command, print the
# usage on standard error with exit code 2; --help prints it on standard
# output with exit code 0.
usage="usage: zeb-door NAME -- DOOR-COMMAND [ARGS...]"
# words | exit code | standard output | standard error
command_lines=(
  "|2||$usage"
  "Chess|2||$usage"
  "Chess --|2||$usage"
  "--help|0|$usage|"
)
: >"$dir/usage.cmd"
printf '@echo off\r\n' >>"$dir/usage.cmd"
for i in "${!command_lines[@]}"; do
  IFS='|' read -r args _ <<<"${command_lines[$i]}"
  printf 'cmd /d /c %s %s >%s 2>%s\r\necho case%s=%%errorlevel%%\r\n' "$(windows "$dir/zeb-door.cmd")" "$args" \
    "$(windows "$dir/usage$i.out")" "$(windows "$dir/usage$i.err")" "$i" >>"$dir/usage.cmd"
done
output=$(cd "$dir" && timeout 120 "$wine" cmd /c "$(windows "$dir/usage.cmd")" 2>&1 | tr -d '\r')
for i in "${!command_lines[@]}"; do
  IFS='|' read -r args expected expected_out expected_err <<<"${command_lines[$i]}"
  [[ $output == *"case$i=$expected"* ]] || fail "arguments '$args': not exit code $expected: $output"
  out=$(tr -d '\r' <"$dir/usage$i.out")
  err=$(tr -d '\r' <"$dir/usage$i.err")
  [[ $out == "$expected_out" ]] || fail "arguments '$args': standard output '$out'"
  [[ $err == "$expected_err" ]] || fail "arguments '$args': standard error '$err'"
done

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "zeb-door.cmd: IN and OUT recorded, exit codes and arguments passed on, a directory named zeb.exe passed over, failures reported, usage and --help"
