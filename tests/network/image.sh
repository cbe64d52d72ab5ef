#!/usr/bin/env bash
# Builds the one disk image that the network test's three machines boot
# (the file server and two board nodes), from Debian's packages alone:
# debootstrap of bookworm from the mirror this machine's apt uses, the board's
# account bbs (uid 1000), the NFS exports and the Samba share of /srv/board,
# and tests/network/guest-init as the machines' first process. The role
# scripts and the workload come from the host at boot (a 9p share), so only
# a change to this file, to guest-init or to the mirror builds it again.
#
#   image.sh DIR    # leaves DIR/base.img, DIR/vmlinuz, DIR/initrd.img
#
# Exit status 0 when the image is there (built or cached), 3 when debootstrap
# failed (its reason is the last line printed), 1 on any other failure.
set -euo pipefail
dir=$1
here=$(cd "$(dirname "$0")" && pwd)

packages=(linux-image-amd64 nfs-kernel-server nfs-common samba cifs-utils procps iproute2 python3-minimal kmod udev strace)
suite=bookworm

# The mirror: the first URIs of a deb822 source for the suite itself (not
# -security, not -updates), else the first deb line of sources.list.
mirror=$(awk -v suite="$suite" '
  /^URIs:/ { uri = $2 }
  /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite && uri != "") { print uri; exit } }
  /^$/ { uri = "" }' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1 || true)
if [[ -z $mirror ]]; then
  mirror=$(awk '$1 == "deb" && $2 !~ /^\[/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
fi
mirror=${mirror:-http://deb.debian.org/debian}

key=$( { cat "$0" "$here/guest-init"; echo "$mirror ${packages[*]}"; } | sha256sum | cut -d' ' -f1)
if [[ -f $dir/key && $(cat "$dir/key") == "$key" && -f $dir/base.img && -f $dir/vmlinuz && -f $dir/initrd.img ]]; then
  echo "network test image: cached in $dir"
  exit 0
fi

echo "network test image: building in $dir from $mirror (debootstrap $suite)"
rm -rf "$dir"
mkdir -p "$dir"
root=$dir/root
include=$(IFS=,; echo "${packages[*]}")
if ! timeout 1200 debootstrap --variant=minbase --include="$include" "$suite" "$root" "$mirror" >"$dir/debootstrap.log" 2>&1; then
  reason=$(grep -E '^(E|W): ' "$dir/debootstrap.log" | tail -1 || true)
  echo "debootstrap of $suite from $mirror failed: ${reason:-$(tail -1 "$dir/debootstrap.log")}"
  exit 3
fi

# The board's account, the same uid on every machine, and its Samba password.
chroot "$root" useradd -m -u 1000 -U -s /bin/sh bbs
printf 'bbs\nbbs\n' | chroot "$root" smbpasswd -a -s bbs >/dev/null
install -d -o 1000 -g 1000 -m 0755 "$root/srv/board"
install -d -m 0755 "$root/mnt/board"

cat >"$root/etc/exports" <<'EOF'
/srv/board 10.77.0.0/24(rw,sync,no_subtree_check)
EOF

cat >"$root/etc/samba/smb.conf" <<'EOF'
[global]
  server role = standalone server
  server min protocol = SMB3_11
  disable netbios = yes
  smb ports = 445
  map to guest = never
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  log file = /var/log/samba/log.%m
  max log size = 1000

[board]
  path = /srv/board
  read only = no
  valid users = bbs
  force user = bbs
  force group = bbs
  create mask = 0600
  directory mask = 0700
  posix locking = yes
EOF

install -m 0755 "$here/guest-init" "$root/sbin/zeb-guest-init"
echo zeb-guest >"$root/etc/hostname"
: >"$root/etc/fstab"

# What no machine here reads: documentation, translations, apt's lists.
rm -rf "$root"/usr/share/doc/* "$root"/usr/share/man/* "$root"/usr/share/locale/* \
  "$root"/var/lib/apt/lists/* "$root"/var/cache/apt/*

kernel=$(find "$root/boot" -name 'vmlinuz-*' | sort | tail -1)
initrd=$(find "$root/boot" -name 'initrd.img-*' | sort | tail -1)
[[ -n $kernel && -n $initrd ]] || { echo "no kernel or initrd in $root/boot"; exit 1; }
cp "$kernel" "$dir/vmlinuz"
cp "$initrd" "$dir/initrd.img"
# The file system is made from the directory tree: no loop mount.
mkfs.ext4 -q -F -d "$root" -L zebroot "$dir/base.img" 2G
rm -rf "$root"
echo "$key" >"$dir/key"
echo "network test image: built ($(du -h --apparent-size "$dir/base.img" | cut -f1) image, $(du -h "$dir/base.img" | cut -f1) used)"
