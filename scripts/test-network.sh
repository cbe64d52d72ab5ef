#!/usr/bin/env bash
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"  # also when started as "sh scripts/test-network.sh"
# zeb on board nodes that are separate machines sharing one board directory:
# a file server and two nodes, each a qemu machine with its own Debian
# kernel, wired only to each other (qemu stream sockets, a Unix socket per
# wire, no other network). The board is shared over NFS v3 (lockd and
# statd), NFS v4.2 and SMB 3.1.1 in turn, and on each tests/network/driver.py
# runs the workloads and checks every count:
#   stress     4 runs at a time on each node, IN then OUT, on three shared
#              doors and one of each worker's own; every successful IN
#              counted once, one record a door, no worker starved
#   lock bound one node holds ZEB.CFK's byte 0: the other's IN ends Board
#              Busy 30-32 s after its first lock try; the holder killed
#              mid-hold lets a waiter in within a few seconds
#   reset      RESETs (the log replaced by its compacted copy) on one node
#              while the other counts INs of other doors
#   readers    the graph read again and again on one node while the other
#              replaces it: every read a whole screen that was written
#   and after each file system, no lock left at the server.
#
#   scripts/test-network.sh [--quick]   # CI's form: 60 s of stress, about 10 minutes
#   scripts/test-network.sh --full      # 120 s of stress, 60 s of the others
#
# Exit status 0 when every check held, 1 when one failed (what was seen is
# printed), 77 with a line starting SKIP: when the machines cannot be had
# here (no qemu, no mirror for debootstrap, a machine that does not boot).
# Installs its packages when run as root. Everything lives in build-network/:
# zeb's build, the cached image (built again only when tests/network/image.sh
# or guest-init changes), the machines' consoles and the results in run/.
#
# ZEB_NETWORK_ZEB   a zeb binary to test instead of the one built from the tree
# ZEB_NETWORK_ONLY  the file systems to play, comma-separated (nfs3, nfs4.2,
#                   smb3.1.1), e.g. ZEB_NETWORK_ONLY=smb3.1.1; default: all three
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh

usage="scripts/test-network.sh [--quick|--full]"
(($# <= 1)) || zeb_usage "$usage"
case ${1:---quick} in
  --quick) form=quick ;;
  --full) form=full ;;
  *) zeb_usage "$usage" ;;
esac

skip() { echo "SKIP: $*"; exit 77; }
started=$SECONDS
net=$PWD/build-network
boot_bound=600  # seconds for all three machines to come up (emulated CPUs are slow)
case $form in
  quick) driver_bound=1500 ;;
  full) driver_bound=3000 ;;
esac

zeb_need "${zeb_build_packages[@]}" python3
# The machines' packages: without them (not root, no apt) the test skips.
(zeb_need debootstrap qemu-system-x86 e2fsprogs) || true
command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed (Debian package qemu-system-x86)"

if [[ -n ${ZEB_NETWORK_ZEB:-} ]]; then
  zeb=$ZEB_NETWORK_ZEB
  origin=$zeb
else
  zeb_build "$net/zeb" -DCMAKE_BUILD_TYPE=Release -DZEB_BUILD_TESTS=OFF -- zeb >/dev/null
  zeb=$net/zeb/src/main/zeb
  origin="the tree at $(git log --oneline -1 2>/dev/null | cut -c1-60)"
  git diff --quiet HEAD -- src 2>/dev/null || origin+=" with changes to src/"
fi
echo "network test ($form): $("$zeb" --version 2>&1 | head -1) built from $origin"

image=$net/image
if [[ ! -f $image/key ]] && ! command -v debootstrap >/dev/null; then
  skip "debootstrap is not installed (Debian package debootstrap), and the machines' image is not built"
fi
status=0
bash tests/network/image.sh "$image" >"$net/image.log" 2>&1 || status=$?
cat "$net/image.log"
case $status in
  0) ;;
  3) skip "$(tail -1 "$net/image.log")" ;;
  *) [[ $(id -u) -eq 0 ]] || skip "building the machines' image needs root (debootstrap, chroot)"
     echo "network test: building the machines' image failed (exit status $status)" >&2
     exit 1 ;;
esac
echo "network test: image ready ($((SECONDS - started)) s)"

run=$net/run
rm -rf "$run"
mkdir -p "$run/share" "$run/out/jobs"
cp "$zeb" "$run/share/zeb"
cp tests/network/guest.sh tests/network/worker.py "$run/share/"
sockets=$(mktemp -d)
pids=()

stop_machines() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  pids=()
}
cleanup() {
  stop_machines
  rm -rf "$sockets"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# machine ROLE OUT_DIR ACCEL [QEMU_OPTION...]: starts one machine in the
# background, its console in run/ROLE.console.
machine() {
  local role=$1 out=$2 accel=$3
  shift 3
  qemu-system-x86_64 -accel "$accel" -cpu max -m 768 -smp 2 \
    -display none -monitor none -nodefaults -no-reboot -serial "file:$run/$role.console" \
    -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
    -append "console=ttyS0 root=/dev/vda ro init=/sbin/zeb-guest-init panic=-1 quiet net.ifnames=0 zeb.role=$role" \
    -drive "file=$image/base.img,format=raw,if=virtio,snapshot=on" \
    -virtfs "local,path=$run/share,mount_tag=host,security_model=none,readonly=on" \
    -virtfs "local,path=$out,mount_tag=out,security_model=none" \
    "$@" </dev/null >>"$run/qemu.log" 2>&1 &
  pids+=($!)
}

# KVM when it boots this kernel, else emulation; the answer is kept with
# the image for this host kernel and qemu.
accel=tcg
accel_key="$(uname -r) $(qemu-system-x86_64 --version | head -1) $(cat "$image/key")"
if [[ -f $image/accel && $(head -1 "$image/accel") == "$accel_key" ]]; then
  accel=$(tail -1 "$image/accel")
elif [[ -r /dev/kvm && -w /dev/kvm ]]; then
  mkdir -p "$run/probe"
  machine probe "$run/probe" kvm
  for _ in $(seq 100); do
    [[ -e $run/probe/ready.probe ]] && { accel=kvm; break; }
    kill -0 "${pids[0]}" 2>/dev/null || break
    sleep 0.2
  done
  stop_machines
  printf '%s\n%s\n' "$accel_key" "$accel" >"$image/accel"
fi
echo "network test: machines run with $accel"

machine server "$run/out" "$accel" \
  -netdev "stream,id=wire1,server=on,addr.type=unix,addr.path=$sockets/wire1" \
  -device virtio-net-pci,netdev=wire1,mac=52:54:00:77:00:12 \
  -netdev "stream,id=wire2,server=on,addr.type=unix,addr.path=$sockets/wire2" \
  -device virtio-net-pci,netdev=wire2,mac=52:54:00:77:00:13
for _ in $(seq 100); do
  [[ -S $sockets/wire1 && -S $sockets/wire2 ]] && break
  sleep 0.1
done
for n in 1 2; do
  machine "client$n" "$run/out" "$accel" \
    -netdev "stream,id=wire,server=off,addr.type=unix,addr.path=$sockets/wire$n" \
    -device "virtio-net-pci,netdev=wire,mac=52:54:00:77:00:0$((n + 1))"
done

booting=$SECONDS
while :; do
  ready=0
  for role in server client1 client2; do
    [[ -e $run/out/ready.$role ]] && ready=$((ready + 1))
  done
  ((ready == 3)) && break
  for pid in "${pids[@]}"; do
    kill -0 "$pid" 2>/dev/null && continue
    tail -n 5 "$run/qemu.log" "$run"/*.console >&2 || true
    skip "a machine's qemu ended before it was up (see $run/qemu.log and $run/*.console)"
  done
  if ((SECONDS - booting > boot_bound)); then
    tail -n 5 "$run"/*.console >&2 || true
    skip "the machines did not come up within $boot_bound s with $accel (consoles in $run)"
  fi
  sleep 1
done
echo "network test: machines up in $((SECONDS - booting)) s ($((SECONDS - started)) s so far)"

status=0
timeout "$driver_bound" python3 tests/network/driver.py "$run/out" "$form" || status=$?
((status != 124)) || echo "network test: the workloads did not end within $driver_bound s" >&2
echo "network test: $((SECONDS - started)) s in all"
if ((status)); then
  echo "network test: FAILED (consoles and results in $run)" >&2
  exit 1
fi
echo "network test: every check held"
