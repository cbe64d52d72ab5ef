#!/usr/bin/env bash
# Linux nodes and a Windows node under Wine on one board at once: every IN of
# the door they share and of their own doors that succeeded must be counted,
# once, so the two builds' locks on ZEB.CFK must exclude each other. A run
# that fails (Wine, loaded, may fail to start a program) is no update to lose:
# it is left out of the expected counts and its messages are shown.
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
# its own, again and again, noting every run that fails and why.
windows_exe="Z:$(echo "$windows_zeb" | tr / '\\')"
windows_work="Z:$(echo "$work" | tr / '\\')"
{
  printf '@echo off\r\n'
  printf 'set ZEB=%s\r\n' "$windows_board"
  printf 'for /L %%%%i in (1,1,%d) do (\r\n' "$windows_ins"
  for door in Shared Windows; do
    printf '  "%s" %s IN 2>>"%s\\windows-errors.txt"\r\n' "$windows_exe" "$door" "$windows_work"
    printf '  if errorlevel 1 echo %s>>"%s\\windows-failed.txt"\r\n' "$door" "$windows_work"
  done
  printf ')\r\n'
} >"$work/node.cmd"

# The Linux nodes run until the Windows node has finished, each counting its
# runs.
# runs that succeeded; a failed run is not an update to lose, and is shown.
linux_node() {  # number
  local shared=0 own=0 deadline=$((SECONDS + 300))
  while [[ -d $work && ! -e $work/windows-done ]] && ((SECONDS < deadline)); do
    if ZEB=$board/ "$linux_zeb" Shared IN 2>>"$work/linux-errors.txt"; then shared=$((shared + 1)); fi
    if ZEB=$board/ "$linux_zeb" "Linux $1" IN 2>>"$work/linux-errors.txt"; then own=$((own + 1)); fi
  done
  echo "$shared $own" >"$work/linux-$1.count"
}
for node in $(seq 1 "$linux_nodes"); do linux_node "$node" & done

started=$SECONDS
"$wine" cmd /c "Z:$(echo "$work/node.cmd" | tr / '\\')" </dev/null
touch "$work/windows-done"
wait
elapsed=$((SECONDS - started))

python3 - "$board/ZEB.CFL" "$work" "$linux_nodes" "$windows_ins" "$elapsed" <<'PY'
import collections, pathlib, struct, sys
log, work, nodes, windows_ins, elapsed = sys.argv[1], pathlib.Path(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
data = open(log, "rb").read()
counts, records = {}, collections.Counter()
for at in range(0, len(data), 41):
    name = data[at:at + 22].split(b"\0")[0].decode()
    records[name] += 1
    counts[name] = struct.unpack_from("<H", data, at + 26)[0]
failed = collections.Counter(line.strip() for line in
                             (work / "windows-failed.txt").read_text().splitlines()) if (work / "windows-failed.txt").exists() else {}
linux = {n: [int(x) for x in (work / f"linux-{n}.count").read_text().split()] for n in range(1, nodes + 1)}
want = {f"Linux {n}": own for n, (shared, own) in linux.items()}
want["Windows"] = windows_ins - failed.get("Windows", 0)
want["Shared"] = windows_ins - failed.get("Shared", 0) + sum(shared for shared, own in linux.values())
errors = ""
for name in ("windows-errors.txt", "linux-errors.txt"):
    if (work / name).exists():
        errors += (work / name).read_text(errors="replace")
runs = 2 * windows_ins + sum(shared + own for shared, own in linux.values())
lost = {door: want[door] - counts.get(door, 0) for door in want if counts.get(door, 0) != want[door]}
print(f"mixed lock: {runs} runs in {elapsed} s ({2 * windows_ins} Windows, {runs - 2 * windows_ins} Linux on "
      f"{nodes} nodes), updates lost: {sum(lost.values()) if lost else 'none'}, runs that failed: "
      f"{sum(failed.values())} Windows, {errors.count(chr(10)) if errors else 0} messages")
if errors:
    print("messages of the runs that failed:\n" + errors[:2000])
duplicated = [name for name, n in records.items() if n > 1]
if lost or duplicated or set(counts) != set(want):
    sys.exit(f"FAIL: counts {counts}, expected {want}, doors recorded twice: {duplicated}")
PY
