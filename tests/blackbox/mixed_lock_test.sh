#!/usr/bin/env bash
# Linux nodes and a Windows node under Wine on one board at once: every IN of
# the door they share and of their own doors must be counted, so the two
# builds' locks on ZEB.CFK must exclude each other.
#
#   mixed_lock_test.sh LINUX-ZEB WINDOWS-ZEB.EXE WINE [WINDOWS-INS]
set -euo pipefail
linux_zeb=$1 windows_zeb=$2 wine=$3 windows_ins=${4:-40}
linux_nodes=4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
board=$work/board
mkdir -p "$board"
printf 'DOORSTAT.ANS\n20\nA\n~\n^\n~\n~\n~\n~\n~\n~\n' >"$board/ZEB.CF"
windows_board="Z:$(echo "$board" | tr / '\\')\\"

# The Windows node: one cmd.exe that runs zeb.exe for the shared door and
# its own, again and again.
{
  printf '@echo off\r\n'
  printf 'set ZEB=%s\r\n' "$windows_board"
  printf 'for /L %%%%i in (1,1,%d) do (\r\n' "$windows_ins"
  printf '  "%s" Shared IN\r\n' "Z:$(echo "$windows_zeb" | tr / '\\')"
  printf '  "%s" Windows IN\r\n' "Z:$(echo "$windows_zeb" | tr / '\\')"
  printf ')\r\n'
} >"$work/node.cmd"

# The Linux nodes run until the Windows node has finished, each counting its
# runs.
linux_node() {  # number
  local count=0
  while [[ ! -e $work/windows-done ]]; do
    ZEB=$board/ "$linux_zeb" Shared IN
    ZEB=$board/ "$linux_zeb" "Linux $1" IN
    count=$((count + 1))
  done
  echo "$count" >"$work/linux-$1.count"
}
for node in $(seq 1 "$linux_nodes"); do linux_node "$node" & done

started=$SECONDS
"$wine" cmd /c "Z:$(echo "$work/node.cmd" | tr / '\\')" </dev/null
touch "$work/windows-done"
wait
elapsed=$((SECONDS - started))

python3 - "$board/ZEB.CFL" "$work" "$linux_nodes" "$windows_ins" "$elapsed" <<'PY'
import pathlib, struct, sys
log, work, nodes, windows_ins, elapsed = sys.argv[1], pathlib.Path(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
data = open(log, "rb").read()
counts = {}
for at in range(0, len(data), 41):
    name = data[at:at + 22].split(b"\0")[0].decode()
    counts[name] = struct.unpack_from("<H", data, at + 26)[0]
linux = {f"Linux {n}": int((work / f"linux-{n}.count").read_text()) for n in range(1, nodes + 1)}
want = dict(linux, Windows=windows_ins, Shared=windows_ins + sum(linux.values()))
lost = {door: want[door] - counts.get(door, 0) for door in want if counts.get(door, 0) != want[door]}
runs = 2 * (windows_ins + sum(linux.values()))
print(f"mixed lock: {runs} runs in {elapsed} s ({2 * windows_ins} Windows, {2 * sum(linux.values())} Linux on "
      f"{nodes} nodes), updates lost: {sum(lost.values()) if lost else 'none'}")
if lost or len(counts) != len(want):
    sys.exit(f"FAIL: counts {counts}, expected {want}")
PY
