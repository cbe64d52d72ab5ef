# shellcheck shell=bash
# shellcheck disable=SC2034  # wine, wrapper and player are for the scripts that source this
# The board of the tests of zeb-door.exe under Wine (zeb_door_exe_test.sh,
# zeb_door_exe_start_test.sh), sourced by them:
#
#   zeb_door_exe_board ZEB_EXE ZEB_DOOR_EXE PLAYER_EXE WINE
#       first: a board of its own in $dir, removed on exit, whose ZEB.CF
#       draws $dir/graph.ans and which ZEB names; the three programs copied
#       into $dir/bbs, wrapper and player naming the copies of zeb-door.exe
#       and PLAYER_EXE as Wine shows them; no failures yet
#   windows PATH          a Linux path as Wine's drive Z: shows it
#   fail WORDS...         reports a failure, counted in failures
#   zeb_door_exe_play SECONDS PROGRAM [ARG...]
#       runs PROGRAM under Wine in $dir for SECONDS at the most: its output
#       without CRs, its exit status
#   zeb_door_exe_finish MESSAGE
#       last: exits 1 with the count of failures, or says MESSAGE

windows() { printf 'Z:%s' "${1//\//\\}"; }  # a Linux path as Wine's drive Z: shows it

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

zeb_door_exe_board() {  # ZEB_EXE ZEB_DOOR_EXE PLAYER_EXE WINE
  wine=$4
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
  mkdir -p "$dir/bbs"
  cp "$1" "$2" "$3" "$dir/bbs/"
  printf '%s\r\n20\r\nM\r\n' "$(windows "$dir/graph.ans")" > "$dir/ZEB.CF"
  ZEB="$(windows "$dir")\\"
  export ZEB
  unset ZEB_PROGRAM ZEB_DOOR_STDERR
  wrapper=$(windows "$dir/bbs/zeb-door.exe")
  player=$(windows "$dir/bbs/$(basename "$3")")
  failures=0
}

zeb_door_exe_play() {  # SECONDS PROGRAM [ARG...]
  (cd "$dir" && timeout "$1" "$wine" "${@:2}" | tr -d '\r')
}

zeb_door_exe_finish() {  # MESSAGE
  if ((failures)); then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "$1"
}
