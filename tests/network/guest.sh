#!/bin/sh
# One network test machine, by the role on its kernel command line
# (zeb.role=server|client1|client2): its address on the test's own wires,
# the services of its role, then the job loop that the host's driver talks
# to. zeb.role=probe only tells the host that the machine booted.
#
# The server has one wire to each client (10.77.0.1 on both, a host route to
# each peer); a client has one wire, to the server (10.77.0.2, 10.77.0.3).
# The server exports /srv/board over NFS (v3 with lockd and statd, v4.2) and
# shares it over Samba as //10.77.0.1/board.
#
# Jobs: the host drops a shell script NAME.job into /out/jobs/ROLE/; the
# loop renames it NAME.run, runs it in the background with its output in
# NAME.out, and leaves its exit status in NAME.rc when it ends.
set -u
role=$(sed -n 's/.*zeb\.role=\([a-z0-9]*\).*/\1/p' /proc/cmdline)
log() { echo "zeb-guest $role: $*"; }

case $role in
  server) address=10.77.0.1 ;;
  client1) address=10.77.0.2 ;;
  client2) address=10.77.0.3 ;;
  probe) uname -r >/out/ready.probe; exit 0 ;;
  *) log "no role on the command line"; exit 1 ;;
esac
hostname "$role"
cat >/etc/hosts <<EOF
127.0.0.1 localhost
10.77.0.1 server
10.77.0.2 client1
10.77.0.3 client2
EOF

ip link set lo up
if [ "$role" = server ]; then
  ip link set eth0 up || exit 1
  ip link set eth1 up || exit 1
  ip addr add "$address/32" peer 10.77.0.2/32 dev eth0
  ip addr add "$address/32" peer 10.77.0.3/32 dev eth1
else
  ip link set eth0 up || exit 1
  ip addr add "$address/32" peer 10.77.0.1/32 dev eth0
fi

# rpcbind and statd on every machine: NFS v3's locks need statd on both sides.
mkdir -p /run/rpcbind /var/lib/nfs/sm /var/lib/nfs/sm.bak /var/lib/nfs/v4recovery
chown statd /var/lib/nfs/sm /var/lib/nfs/sm.bak 2>/dev/null
rpcbind -w
rpc.statd --no-notify

if [ "$role" = server ]; then
  modprobe nfsd
  mount -t nfsd nfsd /proc/fs/nfsd
  # A short grace period: a freshly started server refuses new locks
  # until it is over. The lease stays the default 90 s: a node whose
  # renewal is late by a lease loses its locks to the others, and on an
  # emulated node of a loaded host a 10 s lease ran out while a lock was
  # held.
  echo 10 >/proc/fs/nfsd/nfsv4gracetime
  [ -w /proc/sys/fs/nfs/nlm_grace_period ] && echo 10 >/proc/sys/fs/nfs/nlm_grace_period
  exportfs -ra
  rpc.mountd
  rpc.nfsd 8
  mkdir -p /run/samba /var/log/samba /var/cache/samba /var/lib/samba/private
  smbd -D
  for _ in $(seq 100); do
    [ -n "$(ss -Hltn 'sport = :445')" ] && [ -n "$(ss -Hltn 'sport = :2049')" ] && break
    sleep 0.2
  done
  log "nfsd: $(cat /proc/fs/nfsd/versions); smbd: $(pgrep -c smbd) processes"
fi

jobs=/out/jobs/$role
mkdir -p "$jobs"
log "ready ($(cut -d' ' -f1 /proc/uptime) s after boot)"
echo "$(uname -r) $(cut -d' ' -f1 /proc/uptime)" >"/out/ready.$role"
while [ ! -e /out/stop ]; do
  for job in "$jobs"/*.job; do
    [ -e "$job" ] || continue
    name=${job%.job}
    mv "$job" "$name.run" || continue
    (
      sh "$name.run" >"$name.out" 2>&1
      echo $? >"$name.rc.new"
      mv "$name.rc.new" "$name.rc"
    ) &
  done
  sleep 0.1
done
log "stopped"
