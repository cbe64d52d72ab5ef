#!/usr/bin/env bash
# zeb-door records the visit however the door ends (by itself, or by a
# hang-up, termination or interrupt sent to the wrapper), takes only a
# regular executable file as zeb, and reports failures to the system log
# rather than on the door's standard error.
#
# usage: zeb_door_test.sh ZEB_BINARY ZEB_DOOR_BINARY [EMULATOR ARGS...]
# EMULATOR runs a zeb and a zeb-door built for another architecture.
#
# It runs under the tests' own system log (tests/support/system_log.sh),
# which is what the wrapper's reports reach.
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=../support/system_log.sh
source "$(dirname "$0")/../support/system_log.sh"
zeb_system_log_enter "$0" "$@"
zeb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
wrapper=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
emulator=("${@:3}")
manual=$(dirname "$0")/../../man/zeb-door.1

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

script() {  # PATH TEXT: an executable script
  mkdir -p "$(dirname "$1")"
  printf '%s\n' "#!/bin/sh" "$2" > "$1"
  chmod 755 "$1"
}

# What the system log got since the last look, a line a message, as
# logger's words: -t|zeb-door|-p|user.warning|--|MESSAGE|
syslog() { zeb_system_log_take; }

# The door writes its pid and waits to be told to go.
door="$dir/door.sh"
# shellcheck disable=SC2016  # the door's own words
script "$door" 'echo $$ > "$1"
exec sleep 30'

# A door that ends by itself passes its status on.
"${emulator[@]}" "$wrapper" Chess -- sh -c 'exit 3'
status=$?
[[ $status -eq 3 ]] || fail "door's exit status 3 came back as $status"
[[ $(field 26 2 u2) -eq 1 && $(field 22 4 d4) -eq 0 ]] || fail "visit of a door that ended by itself not recorded"

expected_accesses=1
for signal in HUP TERM INT; do
  rm -f "$dir/pid"
  # Started with default signal handling, as a board starts it.
  env --default-signal=HUP,INT,QUIT,TERM "${emulator[@]}" "$wrapper" Chess -- "$door" "$dir/pid" &
  wrapper_pid=$!
  for _ in $(seq 500); do [[ -s "$dir/pid" ]] && break; sleep 0.02; done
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
[[ -z $(syslog) ]] || fail "visits that went well reported a failure"

# Standard input stays the caller's.
# shellcheck disable=SC2016
answer=$(echo hello | "${emulator[@]}" "$wrapper" Chess -- sh -c 'read line; echo "got $line"')
[[ $answer == "got hello" ]] || fail "the door did not get the caller's input: $answer"
# A closed one is no reason to leave the visit open.
"${emulator[@]}" "$wrapper" Chess -- sh -c 'exit 4' <&-
status=$?
[[ $status -eq 4 && $(field 22 4 d4) -eq 0 ]] || fail "with standard input closed: status $status, visit open: $(field 22 4 d4)"

# The door starts with the signals ignored that the board left ignored for
# the wrapper, but for SIGINT and SIGQUIT, which a shell without job control
# ignores for what it starts in the background: those are the door's again.
ignored_mask() {  # SIGNAL...: the SigIgn mask of those signals
  local signal mask=0
  for signal in "$@"; do mask=$((mask | 1 << ($(kill -l "$signal") - 1))); done
  echo "$mask"
}
own=$((16#$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)))
# case | signals ignored for the wrapper
dispositions=(
  "none|"
  "a background command's|INT QUIT"
  "nohup's|HUP"
  "TERM and PIPE|TERM PIPE"
)
for row in "${dispositions[@]}"; do
  IFS='|' read -r what ignored <<<"$row"
  # shellcheck disable=SC2086  # a list of signals
  shown=$(
    [[ -z $ignored ]] || trap '' $ignored
    exec "${emulator[@]}" "$wrapper" Chess -- sh -c 'exec sed -n "s/^SigIgn:[[:space:]]*//p" /proc/self/status'
  )
  # shellcheck disable=SC2086
  expected=$(( (own | $(ignored_mask $ignored)) & ~$(ignored_mask INT QUIT) ))
  [[ $((16#$shown)) -eq $expected ]] ||
    fail "signals ignored for the wrapper: $what: the door ignores $shown, not $(printf '%016x' "$expected")"
done

# --- which zeb runs -------------------------------------------------------
# Each candidate notes its name, then runs the real zeb.
candidate() {  # PATH NAME
  script "$1" "echo $2 >> '$dir/which'
exec '$zeb' \"\$@\""
}
candidate "$dir/on-path/zeb" on-path
candidate "$dir/other/zeb" other
candidate "$dir/cwd/zeb" cwd
mkdir -p "$dir/dir-path/zeb" "$dir/empty-path"
# Only what these doors use, so that no zeb installed on the machine can
# answer.
tools=$dir/tools
mkdir -p "$tools"
ln -s "$(command -v sh)" "$tools/sh"

# case | what lies beside the wrapper | ZEB_PROGRAM | PATH in front | zeb that runs ("" for none) | message
lookups=(
  "directory beside, zeb on PATH|dir||$dir/on-path|on-path|"
  "directory beside, none on PATH|dir||$dir/empty-path||no zeb program beside"
  "non-executable file beside|plain||$dir/on-path|on-path|"
  "program beside|program||$dir/on-path|beside|"
  "symbolic link beside to a program|link||$dir/empty-path|other|"
  "directory named zeb earlier on PATH|||$dir/dir-path:$dir/on-path|on-path|"
  "relative PATH entry skipped|||.:$dir/empty-path||no zeb program beside"
  "ZEB_PROGRAM a directory|program|$dir/dir-path/zeb|$dir/on-path||ZEB_PROGRAM=$dir/dir-path/zeb is not an executable file"
  "ZEB_PROGRAM a name on PATH||zeb|$dir/on-path|on-path|"
  "ZEB_PROGRAM a program|program|$dir/other/zeb|$dir/on-path|other|"
)
for row in "${lookups[@]}"; do
  IFS='|' read -r what beside program path_front expected message <<<"$row"
  bbs=$dir/bbs
  rm -rf "$bbs" "$dir/which" "$dir/ZEB.CFL"
  mkdir -p "$bbs"
  cp "$wrapper" "$bbs/zeb-door"
  case $beside in
    dir) mkdir "$bbs/zeb" ;;
    plain) printf '#!/bin/sh\necho beside >> "%s"\n' "$dir/which" > "$bbs/zeb"; chmod 644 "$bbs/zeb" ;;
    program) candidate "$bbs/zeb" beside ;;
    link) ln -s "$dir/other/zeb" "$bbs/zeb" ;;
  esac
  status=$(cd "$dir/cwd" && ZEB_PROGRAM=$program PATH="$path_front:$tools" "${emulator[@]}" "$bbs/zeb-door" Lookup -- sh -c 'exit 4' 2>&1; echo "status $?")
  [[ $status == "status 4" ]] || fail "$what: the door's status 4 came back as: $status"
  which=$({ tr '\n' ' ' < "$dir/which"; } 2>/dev/null)
  if [[ -n $expected ]]; then
    [[ $which == "$expected $expected " ]] || fail "$what: zeb runs were '$which', not IN and OUT by $expected"
    [[ $(field 22 4 d4) -eq 0 && $(field 26 2 u2) -eq 1 ]] || fail "$what: the visit was not recorded"
  else
    [[ -z $which && ! -e $dir/ZEB.CFL ]] || fail "$what: a zeb ran ($which)"
  fi
  logged=$(syslog)
  if [[ -n $message ]]; then
    [[ $logged == *"door \"Lookup\": $message"* ]] || fail "$what: the system log got '$logged'"
  else
    [[ -z $logged ]] || fail "$what: reported '$logged'"
  fi
done
rm -f "$dir/ZEB.CFL"

# --- where failures are reported ----------------------------------------
# A zeb whose IN or OUT fails with zeb's own message.
fake=$dir/fake-zeb
script "$fake" "echo \"\$2\" >> '$dir/calls'
case \$2 in
  IN) [ -z \"\${FAIL_IN-}\" ] || { printf 'Unable to Assess: /nonexistent/ZEB.CFL\\r\\n' >&2; exit 1; } ;;
  OUT) [ -z \"\${FAIL_OUT-}\" ] || { printf \"Can't Create graph.ans\\r\\n\" >&2; exit 9; } ;;
esac"
in_line="-t|zeb-door|-p|user.warning|--|door \"Test Door Broken\": $fake IN failed with exit status 1: Unable to Assess: /nonexistent/ZEB.CFL; the visit is not recorded|"
out_line="-t|zeb-door|-p|user.warning|--|door \"Test Door Broken\": $fake OUT failed with exit status 9: Can't Create graph.ans|"

# case | FAIL_IN | FAIL_OUT | standard error (pipe, file) | ZEB_DOOR_STDERR | zeb runs | report on standard error
reports=(
  "IN fails, pipe|1||pipe||IN|no"
  "IN fails, file|1||file||IN|yes"
  "IN fails, pipe, ZEB_DOOR_STDERR=1|1||pipe|1|IN|yes"
  "IN fails, file, ZEB_DOOR_STDERR=0|1||file|0|IN|no"
  "OUT fails, pipe||1|pipe||IN OUT|no"
  "OUT fails, file||1|file||IN OUT|yes"
)
for row in "${reports[@]}"; do
  IFS='|' read -r what fail_in fail_out stderr_kind copy runs shown <<<"$row"
  rm -f "$dir/calls" "$dir/stderr"
  line=$in_line
  [[ -n $fail_out ]] && line=$out_line
  message=${line#-t|zeb-door|-p|user.warning|--|}
  report="zeb-door: ${message%|}"
  if [[ $stderr_kind == pipe ]]; then
    output=$(FAIL_IN=$fail_in FAIL_OUT=$fail_out ZEB_DOOR_STDERR=$copy ZEB_PROGRAM=$fake \
             "${emulator[@]}" "$wrapper" "Test Door Broken" -- sh -c 'echo door ran; exit 5' 2>&1)
    status=$?
    expected="door ran"
    if [[ $shown == yes && -n $fail_in ]]; then expected="$report"$'\n'"door ran"; fi
    if [[ $shown == yes && -n $fail_out ]]; then expected="door ran"$'\n'"$report"; fi
  else
    output=$(FAIL_IN=$fail_in FAIL_OUT=$fail_out ZEB_DOOR_STDERR=$copy ZEB_PROGRAM=$fake \
             "${emulator[@]}" "$wrapper" "Test Door Broken" -- sh -c 'echo door ran; exit 5' 2>"$dir/stderr")
    status=$?
    expected="door ran"
    errors=$(cat "$dir/stderr")
    if [[ $shown == yes ]]; then
      [[ $errors == "$report" ]] || fail "$what: the file on standard error holds '$errors', not '$report'"
    else
      [[ -z $errors ]] || fail "$what: the file on standard error holds '$errors'"
    fi
  fi
  [[ $status -eq 5 ]] || fail "$what: the door's status 5 came back as $status"
  [[ $output == "$expected" ]] || fail "$what: the caller saw '$output', not '$expected'"
  [[ $(tr '\n' ' ' < "$dir/calls") == "$runs " ]] || fail "$what: zeb runs $(tr '\n' ' ' < "$dir/calls"), not $runs"
  [[ $(syslog) == "$line" ]] || fail "$what: the system log did not get: $line"
done

# No listener at /dev/log (nothing there, or a socket nobody reads): still
# nothing on standard error.
for listener in absent refusing; do
  zeb_system_log_listener "$listener"
  output=$(FAIL_IN=1 ZEB_PROGRAM=$fake "${emulator[@]}" "$wrapper" "Test Door Broken" -- sh -c 'echo door ran; exit 5' 2>&1)
  status=$?
  [[ $status -eq 5 && $output == "door ran" ]] || fail "/dev/log $listener: status $status, output '$output'"
done
zeb_system_log_listener listening
rm -f "$dir/calls"

# A door command that cannot be run: reported, no visit counted, the shell's
# exit status.
# case | door command | status | message
doors=(
  "bare name not on PATH|start.sh|127|no door command start.sh on PATH (a door in the directory it runs in needs ./start.sh or a full path)"
  "missing path|./missing.sh|127|the door command ./missing.sh is not an executable file"
  "directory|$dir|126|the door command $dir is not an executable file"
)
for row in "${doors[@]}"; do
  IFS='|' read -r what command expected message <<<"$row"
  output=$(ZEB_PROGRAM=$fake "${emulator[@]}" "$wrapper" Chess -- "$command" 2>&1)
  status=$?
  [[ $status -eq $expected ]] || fail "$what: exit status $status, not $expected"
  [[ -z $output ]] || fail "$what: standard error holds '$output'"
  [[ ! -e $dir/calls ]] || fail "$what: zeb ran for a door that could not start"
  [[ $(syslog) == *"|door \"Chess\": $message|" ]] || fail "$what: not reported as: $message"
done

# The command line. No word at all is someone at a terminal: the usage goes
# to standard error, whatever that is (here a pipe). A door's name without
# its command is a board's door line gone wrong, with the caller's
# connection on standard error: the usage goes to the log. --help prints it
# on standard output.
usage="usage: zeb-door NAME -- DOOR-COMMAND [ARGS...]"
# words | exit status | standard output | standard error | logged
command_lines=(
  "|2||$usage|no"
  "Chess|2|||yes"
  "Chess --|2|||yes"
  "--help|0|$usage||no"
)
for row in "${command_lines[@]}"; do
  IFS='|' read -r args expected expected_out expected_err logged <<<"$row"
  # shellcheck disable=SC2086  # the words of the case
  err=$("${emulator[@]}" "$wrapper" $args 2>&1 >"$dir/out")
  status=$?
  out=$(cat "$dir/out")
  [[ $status -eq $expected ]] || fail "arguments '$args': exit status $status, not $expected"
  [[ $out == "$expected_out" ]] || fail "arguments '$args': standard output '$out'"
  [[ $err == "$expected_err" ]] || fail "arguments '$args': standard error '$err'"
  log=$(syslog)
  if [[ $logged == yes ]]; then
    [[ $log == *"|$usage|" ]] || fail "arguments '$args': usage not logged"
  else
    [[ -z $log ]] || fail "arguments '$args': logged '$log'"
  fi
done

# --- a hang-up once the door has started ---------------------------------
# The door's process takes the HUP as the door itself does: its trap runs,
# and the wrapper ends as the door did.
hup_door=$dir/hup-door.sh
script "$hup_door" "trap 'echo got HUP > \"$dir/got\"; exit 0' HUP
echo \$\$ > \"\$1\"
while :; do sleep 0.02; done"
rm -f "$dir/pid" "$dir/got"
env --default-signal=HUP,INT,QUIT,TERM "${emulator[@]}" "$wrapper" Chess -- "$hup_door" "$dir/pid" &
wrapper_pid=$!
for _ in $(seq 500); do [[ -s "$dir/pid" ]] && break; sleep 0.02; done
kill -s HUP "$wrapper_pid"
wait "$wrapper_pid" 2>/dev/null
status=$?
[[ $status -eq 0 ]] || fail "a door that takes the HUP: the wrapper ended with $status, not 0"
[[ -e $dir/got ]] || fail "a door that takes the HUP: the door did not get it"
[[ $(field 22 4 d4) -eq 0 ]] || fail "a door that takes the HUP: the visit is still open"

# The manual page is well formed.
if command -v mandoc >/dev/null; then
  mandoc -T lint -W warning "$manual" || fail "mandoc finds fault with $manual"
fi

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "zeb-door: exit status, HUP, TERM, INT, standard input, the signals the door ignores, the zeb it runs, where failures go, doors that cannot run, usage, a HUP the door takes: all as expected"
