#!/usr/bin/env bash
# zeb-door.exe under Wine: IN, the door, OUT, the door's exit code and its
# command line as the board wrote it, for a program and for a batch file;
# failures reported where they belong; and the board's hang-up, the wrapper
# ended by TerminateProcess at each moment of a visit, played by
# board_player.exe: no visit left open, no door left running.
#
# usage: zeb_door_exe_test.sh ZEB_EXE ZEB_DOOR_EXE BOARD_PLAYER_EXE WINE   (WINEPREFIX set up by the caller)
# ZEB_DOOR_TRIES  tries per hang-up moment (default 3; 20 for the figures)
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=zeb_door_exe_lib.sh
source "$(dirname "$0")/zeb_door_exe_lib.sh"
tries=${ZEB_DOOR_TRIES:-3}

zeb_door_exe_board "$1" "$2" "$3" "$4"
mkdir -p "$dir/the doors"
field() { od -A n -j "$(($1 * 41 + $2))" -N "$3" -t "$4" "$dir/ZEB.CFL" | tr -d ' '; }
run() { (cd "$dir" && timeout 120 "$wine" "$@" 2>"$dir/stderr" | tr -d '\r'; exit "${PIPESTATUS[0]}"); }

# A program door gets the rest of the line exactly as the board wrote it; a
# batch door gets each argument whole, nothing of it taken by cmd.exe for a
# command; both give back their exit codes.
printf '@echo off\r\necho batch got [%%1] [%%2] [%%3] [%%4]\r\nexit /b 7\r\n' > "$dir/the doors/door.cmd"
output=$(run "$wrapper" Chess -- cmd.exe /c "exit 3")
[[ $? -eq 3 ]] || fail "a program's exit code 3 did not come back: $output"
output=$(run "$wrapper" Poker -- "$(windows "$dir/the doors/door.cmd")" one "two words" 'a&echo INJECTED' '"quoted"|x')
status=$?
[[ $status -eq 7 ]] || fail "a batch door's exit code 7 did not come back ($status): $output"
[[ $output == 'batch got [one] ["two words"] ["a&echo INJECTED"] ["""quoted""|x"]' ]] ||
  fail "the batch door did not get its arguments whole: $output"
for record in 0 1; do
  [[ $(field $record 26 2 u2) -eq 1 ]] || fail "record $record: IN not recorded"
  [[ $(field $record 22 4 d4) -eq 0 ]] || fail "record $record: OUT not recorded"
done
[[ -s "$dir/graph.ans" ]] || fail "OUT drew no graph"
[[ ! -s "$dir/stderr" ]] || fail "a visit without failures wrote to standard error: $(cat "$dir/stderr")"

# Failures go to standard error when it is a file, with the door's name; the
# door still runs when zeb fails, and no OUT follows a failed IN.
# words | exit code | what standard error must hold
usage="usage: zeb-door NAME -- DOOR-COMMAND [ARGS...]"
cases=(
  "Dice -- nosuchdoor|127|zeb-door: door \"Dice\": no door command nosuchdoor in the current directory or on PATH"
  "Dice -- Z:\\nowhere\\door.exe|127|zeb-door: door \"Dice\": the door command Z:\\nowhere\\door.exe is not an executable file"
  "Dice|2|zeb-door: $usage"
  "Dice --|2|zeb-door: $usage"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r words expected message <<<"$entry"
  # shellcheck disable=SC2086  # the words are split as a board's line would be
  output=$(run "$wrapper" $words)
  status=$?
  [[ $status -eq $expected ]] || fail "'$words': exit code $status, not $expected"
  [[ $(tr -d '\r' <"$dir/stderr") == "$message" ]] || fail "'$words': standard error '$(cat "$dir/stderr")'"
done
output=$(ZEB="$(windows "$dir/missing")\\" run "$wrapper" "Bad Door" -- cmd.exe /c "exit 5")
status=$?
[[ $status -eq 5 ]] || fail "with zeb failing, the door's exit code 5 did not come back ($status)"
[[ $(tr -d '\r' <"$dir/stderr") == 'zeb-door: door "Bad Door": '*'zeb.exe IN failed with exit status '*'; the visit is not recorded' ]] ||
  fail "a failing IN was not reported with the door's name: $(cat "$dir/stderr")"
[[ $(tr -d '\r' <"$dir/stderr" | wc -l) -eq 1 ]] || fail "an OUT followed a failed IN: $(cat "$dir/stderr")"
output=$(ZEB_PROGRAM='Z:\nowhere\zeb.exe' run "$wrapper" Dice -- cmd.exe /c "exit 0")
[[ $(tr -d '\r' <"$dir/stderr") == 'zeb-door: door "Dice": ZEB_PROGRAM=Z:\nowhere\zeb.exe is not an executable file; the visit is not recorded' ]] ||
  fail "a ZEB_PROGRAM that is no file was not reported: $(cat "$dir/stderr")"
# ZEB_DOOR_STDERR=0 keeps them off standard error even when it is a file.
output=$(ZEB_DOOR_STDERR=0 run "$wrapper" Dice -- nosuchdoor)
[[ ! -s "$dir/stderr" ]] || fail "ZEB_DOOR_STDERR=0 still wrote to standard error: $(cat "$dir/stderr")"
# A pipe is not a file: nothing goes there (it may be the caller's line).
output=$(cd "$dir" && timeout 120 "$wine" "$wrapper" Dice -- nosuchdoor 2>&1 | cat)
[[ -z $output ]] || fail "a failure was written to standard error that is a pipe: $output"
output=$(run "$wrapper" --help)
[[ $? -eq 0 && $output == "$usage" ]] || fail "--help: '$output'"
output=$(run "$wrapper")
[[ $? -eq 2 && $(tr -d '\r' <"$dir/stderr") == "$usage" ]] || fail "no arguments: '$(cat "$dir/stderr")'"

# The board's hang-up at each moment.
for moment in in door batch out job; do
  zeb_door_exe_play 900 "$player" "$moment" "$tries" "$(windows "$dir")" "$wrapper" || fail "hang-up $moment"
done

zeb_door_exe_finish "zeb-door.exe: IN and OUT recorded, exit codes and command lines passed on, failures reported, every hang-up's visit closed"
