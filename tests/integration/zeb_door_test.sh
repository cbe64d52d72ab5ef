#!/usr/bin/env bash
# zeb-door records the visit however the door ends: by itself, or by a
# hang-up, termination or interrupt sent to the wrapper.
#
# usage: zeb_door_test.sh ZEB_BINARY ZEB_DOOR_SCRIPT [EMULATOR ARGS...]
# EMULATOR runs a zeb built for another architecture.
set -uo pipefail
zeb=$1
wrapper=$2

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
if (($# > 2)); then
  # The wrapper runs one program: a script that runs zeb in the emulator.
  printf '#!/bin/bash\nexec %s"$@"\n' "$(printf '%q ' "${@:3}" "$zeb")" >"$dir/zeb"
  chmod +x "$dir/zeb"
  zeb=$dir/zeb
fi
export ZEB="$dir/" ZEB_PROGRAM="$zeb"
printf '%s\n20\nM\n~\n^\n~\n~\n~\n~\n~\n~\n' "$dir/graph.ans" > "$dir/ZEB.CF"
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

field() {  # OFFSET SIZE TYPE: a field of the first record
  od -A n -j "$1" -N "$2" -t "$3" "$dir/ZEB.CFL" | tr -d ' '
}

# The door writes its pid and waits to be told to go.
door="$dir/door.sh"
cat > "$door" <<'DOOR'
#!/bin/sh
echo $$ > "$1"
exec sleep 30
DOOR
chmod +x "$door"

# A door that ends by itself passes its status on.
"$wrapper" Chess -- sh -c 'exit 3'
status=$?
[[ $status -eq 3 ]] || fail "door's exit status 3 came back as $status"
[[ $(field 26 2 u2) -eq 1 && $(field 22 4 d4) -eq 0 ]] || fail "visit of a door that ended by itself not recorded"

expected_accesses=1
for signal in HUP TERM INT; do
  rm -f "$dir/pid"
  # Started with default signal handling, as a board starts it.
  env --default-signal=INT,QUIT "$wrapper" Chess -- "$door" "$dir/pid" &
  wrapper_pid=$!
  for _ in $(seq 100); do [[ -s "$dir/pid" ]] && break; sleep 0.05; done
  [[ -s "$dir/pid" ]] || fail "$signal: the door never started"
  door_pid=$(cat "$dir/pid")
  kill -s "$signal" "$wrapper_pid"
  wait "$wrapper_pid" 2>/dev/null
  status=$?
  number=$(kill -l "$signal")
  [[ $status -eq $((128 + number)) ]] || fail "$signal: wrapper ended with $status, not $((128 + number))"
  kill -0 "$door_pid" 2>/dev/null && { fail "$signal: the door is still running"; kill -KILL "$door_pid"; }
  expected_accesses=$((expected_accesses + 1))
  [[ $(field 26 2 u2) -eq $expected_accesses ]] || fail "$signal: IN not recorded"
  [[ $(field 22 4 d4) -eq 0 ]] || fail "$signal: OUT not recorded (the visit is still open)"
  [[ -s "$dir/graph.ans" ]] || fail "$signal: OUT drew no graph"
  rm -f "$dir/graph.ans"
done

# A failing zeb never keeps the door from running.
message=$(ZEB_PROGRAM=false "$wrapper" Chess -- sh -c 'echo door ran; exit 5' 2>&1)
status=$?
[[ $status -eq 5 ]] || fail "with zeb failing, the door's status 5 came back as $status"
[[ $message == *"door ran"* ]] || fail "with zeb failing, the door did not run"
[[ $message == *'zeb-door: "false Chess IN" failed with exit status 1'* ]] || fail "zeb's failure not reported: $message"

# Standard input stays the caller's.
answer=$(echo hello | "$wrapper" Chess -- sh -c 'read line; echo "got $line"')
[[ $answer == "got hello" ]] || fail "the door did not get the caller's input: $answer"

"$wrapper" >/dev/null 2>&1
[[ $? -eq 2 ]] || fail "no arguments: exit status is not 2"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "zeb-door: exit status, HUP, TERM, INT, failing zeb and standard input all as expected"
