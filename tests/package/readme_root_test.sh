#!/usr/bin/env bash
# shellcheck disable=SC2016  # the README's words and the root's command lines are meant literally
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"  # also when started as "sh tests/package/readme_root_test.sh"
# The README followed to the letter on a fresh Debian 12 machine: a scratch
# root made from nothing (debootstrap --variant=minbase bookworm, from this
# machine's apt mirror; kept as build-readme-root/bookworm-minbase.tar and
# unpacked anew for every run), a copy of the checkout in the home of a new
# user "sysop", and then the commands of the README's sections, each as
# written, as root where the README says so and as sysop otherwise:
#   - Set-up: scripts/example.sh and scripts/test.sh --quick, each first as
#     sysop (it must name the packages of the README's table and root's
#     line, and stop), then that line as root, then again as sysop: passes;
#     scripts/test.sh names the packages of its row of the table;
#   - Installing: every command of its two blocks, in the checkout;
#   - a board of the account "bbs" set up as "For every board" says, with the
#     wrapper and the door by full path: WWIV's Filename line as WWIV runs
#     it, a hang-up while a door runs, and the probe door of "Mystic and
#     other boards";
#   - the web page: every command of its section, the script saved from the
#     README and run as the cron line says; Debian's nginx, installed as it
#     comes, serves the page (in a network namespace of its own, on its
#     loopback only);
#   - usage over time: the history started, a visit through the wrapper, the
#     week's screen from the after-door step and from its cron line, the
#     chart's line added to the web page's script.
# Each check is reported as ok or FAILED; the last line counts them. It
# takes about 3 minutes with 15 cores (most of it scripts/test.sh --quick in
# the root), half a minute more when debootstrap has to make the root.
#
# usage: tests/package/readme_root_test.sh [--keep]   (--keep: leave the root in build-readme-root/root)
# Needs root; skips (exit status 77) where debootstrap is missing or a
# scratch root cannot be made and entered here.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
keep=false
case $#:${1:-} in
  0:) ;;
  1:--keep) keep=true ;;
  *) echo "usage: tests/package/readme_root_test.sh [--keep]" >&2; exit 2 ;;
esac

skip() {
  echo "SKIP: $*"
  exit 77
}
[[ $(id -u) -eq 0 ]] || skip "needs root to make and enter a scratch Debian root"
command -v debootstrap >/dev/null || skip "debootstrap is not installed (apt-get install -y debootstrap)"
command -v unshare >/dev/null || skip "unshare (util-linux) is not installed"
# The root's mounts live in a mount namespace of this script's own: they go
# when it ends, whatever ends it.
if [[ -z ${ZEB_README_ROOT_NAMESPACE:-} ]]; then
  unshare --mount --propagation private true 2>/dev/null || skip "cannot make a mount namespace here"
  ZEB_README_ROOT_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi

cache="$source_dir/build-readme-root"
root="$cache/root"
log="$cache/log"
mkdir -p "$cache"
rm -rf "$log"
mkdir "$log"
passed=0
failed=0
started=$SECONDS

cleanup() {
  local mount
  # Innermost first; --one-file-system keeps rm out of anything still mounted.
  awk -v root="$root" '$2 == root || index($2, root "/") == 1 { print $2 }' /proc/self/mounts | sort -r |
    while read -r mount; do umount -l "$mount" 2>/dev/null; done
  $keep || rm -rf --one-file-system "$root"
}
trap cleanup EXIT

# --- reporting --------------------------------------------------------------
check() {  # WHAT COMMAND...: runs it, its output in the log; ok or FAILED
  local what=$1 began=$SECONDS status=0 file
  shift
  file="$log/$(printf '%02d' $((passed + failed + 1)))-$(tr -c 'A-Za-z0-9' '-' <<<"$what" | cut -c1-60).log"
  "$@" >"$file" 2>&1 || status=$?
  if ((status == 0)); then
    passed=$((passed + 1))
    printf 'ok      %s (%d s)\n' "$what" $((SECONDS - began))
  else
    failed=$((failed + 1))
    printf 'FAILED  %s (%d s, exit status %d; %s)\n' "$what" $((SECONDS - began)) "$status" "$file"
    tail -n 25 "$file" | sed 's/^/        | /'
  fi
  return "$status"
}
expect() {  # CONDITION-TEXT: fails with it shown (for use inside a check)
  echo "expected: $*" >&2
  return 1
}

# --- the README's own words -------------------------------------------------
# The Nth indented code block (from 1) under a heading, as its lines with
# the indent taken off.
readme_block() {  # HEADING N
  python3 - "$source_dir/README.md" "$1" "$2" <<'EOF'
import sys
path, heading, wanted = sys.argv[1], sys.argv[2], int(sys.argv[3])
lines = open(path, encoding="utf-8").read().split("\n")
level = heading.split(" ")[0]
start = lines.index(heading) + 1
blocks, block, previous = [], None, ""
for line in lines[start:]:
    if line.startswith("#") and len(line.split(" ")[0]) <= len(level) and set(line.split(" ")[0]) == {"#"}:
        break
    if line.startswith("    ") and (block is not None or previous.strip() == ""):
        if block is None:
            block = []
            blocks.append(block)
        block.append(line[4:])
    elif line.strip() == "" and block is not None:
        block.append("")
    else:
        block = None
    previous = line
block = blocks[wanted - 1]
while block and block[-1] == "":
    block.pop()
print("\n".join(block))
EOF
}
readme_has() {  # TEXT: the README says it, word for word (a line break counts as a blank)
  tr -s ' \n' '  ' <"$source_dir/README.md" | grep -qF -- "$1" || { echo "the README no longer says: $1" >&2; return 1; }
}
# The packages of a row of the Set-up table, that row's and the ones above.
readme_packages() {  # ROW (1-3)
  sed -n 's/^| `scripts\/[^`]*` | \(those and \)\{0,1\}\(.*\) |$/\2/p' "$source_dir/README.md" | head -n "$1" |
    tr -d '`' | tr ' ' '\n' | sed '/^$/d'
}

# --- in the root --------------------------------------------------------------
as_root() {  # DIRECTORY COMMAND-LINE: run by bash as root in the root
  chroot "$root" env -i -C "$1" HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin bash -c "$2" </dev/null
}
as_user() {  # USER DIRECTORY COMMAND-LINE [ENVIRONMENT...]: run by bash as that user in the root
  local user=$1 directory=$2 command=$3 uid gid
  shift 3
  uid=$(chroot "$root" id -u "$user") && gid=$(chroot "$root" id -g "$user") || return 1
  chroot --userspec="$uid:$gid" --groups="$gid" "$root" env -i -C "$directory" HOME="/home/$user" USER="$user" \
    LOGNAME="$user" LANG=C.UTF-8 PATH=/usr/local/bin:/usr/bin:/bin "$@" bash -c "$command" </dev/null
}
as_sysop() { as_user sysop /home/sysop/zeb "$1"; }

# --- the scratch root -------------------------------------------------------------
# This machine's Debian archives ("URI SUITE COMPONENT"), and the one for bookworm itself.
archives=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 2>/dev/null | sort -u)
mirror=$(awk '$2 == "bookworm" { print $1; exit }' <<<"$archives")
[[ -n $mirror ]] || skip "this machine's apt sources name no bookworm archive to build the root from"

make_base() {
  local base="$cache/base"
  rm -rf --one-file-system "$base"
  debootstrap --variant=minbase bookworm "$base" "$mirror" &&
    tar -C "$base" -cf "$cache/bookworm-minbase.tar.new" . &&
    mv "$cache/bookworm-minbase.tar.new" "$cache/bookworm-minbase.tar" &&
    echo "$mirror" >"$cache/mirror" &&
    rm -rf --one-file-system "$base"
}
if [[ ! -s $cache/bookworm-minbase.tar || $(cat "$cache/mirror" 2>/dev/null) != "$mirror" ]]; then
  echo "Making a minimal bookworm root with debootstrap from $mirror (kept in $cache)"
  check "debootstrap --variant=minbase bookworm" make_base || skip "debootstrap cannot make a root here (see $log)"
fi

enter_root() {
  rm -rf --one-file-system "$root"
  mkdir "$root" && tar -C "$root" -xf "$cache/bookworm-minbase.tar" || return 1
  # What a fresh machine has and a chroot lacks: its archives (the ones this
  # machine uses), name service, the kernel's file systems, and services
  # that do not start while packages install (as in any chroot).
  awk '{ print "deb", $1, $2, $3 }' <<<"$archives" >"$root/etc/apt/sources.list"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  mount -t proc proc "$root/proc" &&
    mount --rbind /dev "$root/dev" &&
    mount -t tmpfs tmpfs "$root/run" || return 1
  as_root / 'apt-get update -qq' &&
    as_root / 'useradd --create-home --shell /bin/bash sysop && useradd --create-home --shell /bin/sh bbs' || return 1
  # The checkout as sysop has it: no build directories, no history.
  mkdir "$root/home/sysop/zeb"
  tar -C "$source_dir" --exclude=./.git --exclude=./build --exclude='./build-*' --exclude='./obj-*' -cf - . |
    tar -C "$root/home/sysop/zeb" -xf -
  chroot "$root" chown -R sysop:sysop /home/sysop/zeb
}
check "a fresh root from the cached debootstrap, users sysop and bbs, the checkout in /home/sysop/zeb" enter_root ||
  exit 1

# --- Set-up on a fresh machine ------------------------------------------------------
setup=$(readme_block "## Set-up on a fresh machine" 1)
example_line=$(sed -n 's/^\(scripts\/example\.sh\) .*/\1/p' <<<"$setup")
test_line=$(sed -n 's/^\(scripts\/test\.sh\) .*/\1/p' <<<"$setup")
# A script run as sysop with packages missing: it names exactly those of
# its row of the table (less what is installed already) and root's line,
# and stops; root's line is kept for the next step.
installed_in_root() {  # PACKAGE: installed there for this machine's architecture (or NAME:ARCH's)
  local architecture
  architecture=$(dpkg --print-architecture)
  [[ $1 == *:* ]] && architecture=${1#*:}
  as_root / "dpkg-query -W -f='\${Architecture} \${Status}\n' ${1%%:*} 2>/dev/null" |
    grep -qE "^($architecture|all) install ok installed$"
}
root_line=
names_missing() {  # COMMAND-LINE ROW
  local said status=0 named expected
  said=$(as_sysop "$1" 2>&1) || status=$?
  echo "$said"
  root_line=$(sed -n 's/^  \(apt-get install -y .*\)$/\1/p' <<<"$said")
  ((status == 1)) || { expect "exit status 1, not $status"; return 1; }
  [[ -n $root_line ]] || { expect "a line 'apt-get install -y ...' for root"; return 1; }
  named=$(sed -n 's/^Missing packages: //p' <<<"$said" | tr ' ' '\n' | sort)
  expected=$(readme_packages "$2" | while read -r package; do
    installed_in_root "$package" || echo "$package"
  done | sort)
  [[ $named == "$expected" ]] ||
    expect "the packages of row $2 of the README's table, less those installed: ${expected//$'\n'/ }"
}
check "Set-up: '$example_line' as sysop names the packages of its row and root's line" names_missing "$example_line" 1
check "Set-up: root runs that line: $root_line" as_root / "$root_line"
check "Set-up: '$example_line' as sysop plays the evening" as_sysop "$example_line"
check "Set-up: '$test_line --quick' as sysop names the packages of its row and root's line" \
  names_missing "$test_line --quick" 2
check "Set-up: root runs that line: $root_line" as_root / "$root_line"
quick_summary() {
  as_sysop "$test_line --quick" >"$log/test-quick.out" 2>&1
  local status=$?
  # The summary, with each skipped test and its reason, goes into this report.
  sed -n '/^==== summary/,$p' "$log/test-quick.out"
  ((status == 0)) || { tail -n 60 "$log/test-quick.out"; return "$status"; }
}
check "Set-up: '$test_line --quick' as sysop passes" quick_summary
sed -n '/^==== summary/,$p' "$log/test-quick.out" | sed 's/^/        /'
check "Set-up: '$test_line' as sysop names the packages of its row and root's line" names_missing "$test_line" 3

# --- Installing ---------------------------------------------------------------------
# Each line of the two blocks: as root where it says "# as root", as sysop
# otherwise, in the checkout.
play_installing() {
  local line n
  for n in 1 2; do
    while IFS= read -r line; do
      [[ -n $line ]] || continue
      if [[ $line == *"# as root"* ]]; then
        check "Installing as root: $line" as_root /home/sysop/zeb "$line"
      else
        check "Installing as sysop: $line" as_sysop "$line"
      fi
    done < <(readme_block "## Installing" "$n")
  done
}
play_installing
version=$(sed -n 's/^project(zeb VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
installed_versions() {
  as_root / 'zeb --version && /usr/local/bin/zeb --version && /usr/bin/zeb --version && zeb-log --version' |
    tee /dev/stderr | grep -c "^zeb\(-log\)\{0,1\} $version$" | grep -qx 4
}
check "Installing: /usr/local/bin (cmake --install) and /usr/bin (the package) hold zeb $version" installed_versions
# man-db came with the package tools; each page names its program.
installed_manual() {
  readme_has 'the manual (`man zeb`)' &&
    as_sysop 'man zeb | grep -q "zeb, zeb-log" && man zeb-log | grep -q "zeb, zeb-log" &&
              man zeb-door | grep -q "run a bulletin board door between zeb IN and zeb OUT"'
}
check "Installing: man zeb, man zeb-log and man zeb-door show their pages" installed_manual

# --- a board, as "For every board" and the wrapper say ------------------------------------
# ZEB with its trailing slash, an absolute graph path on line 1 of ZEB.CF,
# the wrapper and the door by full path; the example board's ZEB.CF from the
# package. The door says who it is, and with "wait" waits to be hung up on.
make_board() {
  readme_has 'Set `ZEB` in the board'"'"'s environment to the directory holding `ZEB.CF`, with' &&
    readme_has 'Give `ZEB.CF` an absolute graph path on its first line' || return 1
  as_root / 'install -d -o bbs -g bbs /bbs /bbs/doors /bbs/doors/startrad /bbs/chains /bbs/chains/startrad &&
    sed "1s|^DOORSTAT.ANS |/bbs/doors/DOORSTAT.ANS |" /usr/share/doc/zeb/examples/board/ZEB.CF >/bbs/doors/ZEB.CF &&
    head -n 1 /bbs/doors/ZEB.CF | grep -q "^/bbs/doors/DOORSTAT.ANS " &&
    chown bbs:bbs /bbs/doors/ZEB.CF &&
    for door in /bbs/doors/startrad/start.sh /bbs/chains/startrad/start.sh; do
      printf "#!/bin/sh\necho \"Star Traders on node \$1 in \$(pwd)\"\n[ \"\${2-}\" != wait ] || { pwd >/tmp/star-traders.out; exec sleep 600; }\n" >$door &&
      chmod 755 $door && chown bbs:bbs $door || exit 1
    done'
}
check "a board: /bbs/doors of bbs, ZEB.CF with the absolute graph /bbs/doors/DOORSTAT.ANS" make_board
# The record of a door, as zeb-log shows it: accesses and "Visit open since".
door_row() {  # DOOR
  as_user bbs /bbs 'zeb-log' ZEB=/bbs/doors/ | sed -n "s/^ *[0-9][0-9]*  $1  *\([0-9][0-9]*\) .*  \([-0-9: ]*[-0-9]\)\$/\1 \2/p"
}
wwiv_visit() {
  local filename line
  filename=$(readme_block "### WWIV" 1)
  readme_has 'WWIV runs the line with `/bin/bash -c`' || return 1
  # WWIV's %N is the node, %1 the chain's drop file.
  line=${filename//%N/1}
  line=${line//%1//bbs/temp1/chain.txt}
  echo "$line"
  as_user bbs /bbs "/bin/bash -c '$line'" ZEB=/bbs/doors/ | tee /dev/stderr | grep -qx 'Star Traders on node 1 in /bbs' ||
    { expect "the door to say it runs on node 1 in /bbs"; return 1; }
  [[ $(door_row "Star Traders") == "1 -" ]] || { expect "Star Traders: 1 access, no visit open: $(door_row "Star Traders")"; return 1; }
  as_root / 'test -s /bbs/doors/DOORSTAT.ANS && ! test -e /bbs/DOORSTAT.ANS' || expect "the graph at /bbs/doors/DOORSTAT.ANS only"
}
check "WWIV's Filename line, run by /bin/bash -c in the BBS root: one visit, closed, the graph at its absolute path" wwiv_visit
# A door hung up on: started as a board starts it, then SIGHUP to the wrapper.
hang_up() {  # DOOR DIRECTORY PROBE-FILE COMMAND-LINE
  local uid gid wrapper status=0 i
  uid=$(chroot "$root" id -u bbs) && gid=$(chroot "$root" id -g bbs) || return 1
  rm -f "$root$3"
  eval "set -- \"\$1\" \"\$2\" \"\$3\" $4"
  local door=$1 directory=$2 probe=$3
  shift 3
  # With the signals' default handling, as a board starts a door, whatever
  # this test was started with (nohup ignores SIGHUP, and an ignored signal
  # stays ignored: the wrapper could not catch the hang-up).
  env --default-signal=HUP,INT,TERM chroot --userspec="$uid:$gid" --groups="$gid" "$root" env -i -C "$directory" \
    ZEB=/bbs/doors/ PATH=/usr/local/bin:/usr/bin:/bin "$@" </dev/null &
  wrapper=$!
  for ((i = 0; i < 100; i++)); do
    [[ -s "$root$probe" ]] && break
    sleep 0.1
  done
  [[ -s "$root$probe" ]] || { kill -KILL "$wrapper"; expect "the door to start"; return 1; }
  local row accesses
  row=$(door_row "$door")
  accesses=${row%% *}
  [[ -n $accesses && ${row#* } != - ]] || { expect "$door's visit open while it runs: $row"; return 1; }
  kill -HUP "$wrapper"
  # A hang-up the wrapper missed would leave the door to run its ten minutes.
  for ((i = 0; i < 300; i++)); do
    kill -0 "$wrapper" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$wrapper" 2>/dev/null; then
    pkill -KILL -P "$wrapper"
    wait "$wrapper"
    expect "the wrapper to end within 30 s of the SIGHUP"
    return 1
  fi
  wait "$wrapper" || status=$?
  echo "the wrapper ended with exit status $status; the probe says: $(cat "$root$probe")"
  ((status == 129)) || { expect "the wrapper to end by the SIGHUP (129)"; return 1; }
  [[ $(door_row "$door") == "$accesses -" ]] || { expect "$door: $accesses accesses, no visit open: $(door_row "$door")"; return 1; }
  [[ $(cat "$root$probe") == "$directory"* ]] || expect "the probe to name $directory"
}
check "the wrapper: a hang-up while Star Traders runs closes its visit" \
  hang_up "Star Traders" /bbs/doors/startrad /tmp/star-traders.out \
  '/usr/local/bin/zeb-door "Star Traders" -- /bbs/doors/startrad/start.sh 1 wait'
probe_line=$(readme_block "### Mystic and other boards" 1)
check "Mystic and other boards: the probe door names its directory, and a hang-up closes its visit" \
  hang_up "Probe Door" /bbs/doors /tmp/zeb-probe "$probe_line"

# --- the graph on the board's web site ---------------------------------------------------
# A web server the sysop already runs: Debian's nginx as it comes.
check "the web server the sysop runs: apt-get install -y nginx" as_root / 'apt-get install -y -qq nginx >/dev/null'
web_section="## The graph on the board's web site"
install_aha() { readme_has '(`apt-get install -y aha` as root)' && as_root / 'apt-get install -y aha'; }
check "web page as root: apt-get install -y aha" install_aha
check "web page as root: $(readme_block "$web_section" 1)" as_root / "$(readme_block "$web_section" 1)"
save_script() {
  readme_has 'Save this script as `/usr/local/bin/zeb-web-page`' &&
    readme_has 'make it executable (`chmod 755 /usr/local/bin/zeb-web-page` as root)' || return 1
  readme_block "$web_section" 2 >"$root/usr/local/bin/zeb-web-page" &&
    as_root / 'chmod 755 /usr/local/bin/zeb-web-page'
}
check "web page as root: the script saved as /usr/local/bin/zeb-web-page, chmod 755" save_script
cron_line=$(readme_block "$web_section" 3)
check "web page as root: /etc/cron.d/zeb-web-page holds: $cron_line" \
  as_root / "printf '%s\n' '$cron_line' >/etc/cron.d/zeb-web-page"
run_cron_line() {
  local user command page=/var/www/html/bbs/doors.html
  read -r _ _ _ _ _ user command <<<"$cron_line"
  as_user "$user" "/home/$user" "$command" || return 1
  as_root / "stat -c '%a %U' $page | grep -qx '644 bbs' &&
    grep -q '<title>Door statistics</title>' $page && grep -q 'Star Traders' $page && grep -q 'Probe Door' $page" ||
    expect "$page: 644, bbs's, titled, naming the doors"
}
check "web page: the cron line's command, run as its user, writes /var/www/html/bbs/doors.html" run_cron_line
keeps_old_page() {
  local user command before
  read -r _ _ _ _ _ user command <<<"$cron_line"
  before=$(cat "$root/var/www/html/bbs/doors.html")
  mv "$root/bbs/doors/DOORSTAT.ANS" "$root/bbs/doors/DOORSTAT.ANS.away"
  ! as_user "$user" "/home/$user" "$command" || { expect "a failure without the graph"; return 1; }
  mv "$root/bbs/doors/DOORSTAT.ANS.away" "$root/bbs/doors/DOORSTAT.ANS"
  [[ $(cat "$root/var/www/html/bbs/doors.html") == "$before" ]] || { expect "the old page left in place"; return 1; }
  [[ -z $(find "$root/var/www/html/bbs" -mindepth 1 ! -name doors.html) ]] || expect "no scratch file left behind"
}
check "web page: without the graph the script fails and leaves the old page in place" keeps_old_page
serve_page() {
  # nginx as Debian configures it, in a network namespace whose only
  # interface is its own loopback; fetched from there.
  unshare --net bash -c '
    root=$1
    ip link set lo up || exit 1
    chroot "$root" /usr/sbin/nginx || exit 1
    trap "chroot \"\$root\" /usr/sbin/nginx -s quit" EXIT
    for i in $(seq 50); do
      curl -sf -o "$root/tmp/served.html" http://127.0.0.1/bbs/doors.html && exit 0
      sleep 0.1
    done
    exit 1' serve "$root" &&
    cmp "$root/tmp/served.html" "$root/var/www/html/bbs/doors.html"
}
if command -v ip >/dev/null && command -v curl >/dev/null; then
  check "web page: nginx, as Debian installs it, serves http://127.0.0.1/bbs/doors.html" serve_page
else
  echo "skipped nginx's serving of the page: this machine lacks ip (iproute2) or curl"
fi

# --- usage over time --------------------------------------------------------------------
# The history started as the README says, a visit through the wrapper, the
# week's screen from the after-door step and from its cron line, and the
# chart added to the web page's script.
history_section="## Usage over time: the history \`ZEB.CFH\`"
keep_history() {
  local line
  line=$(readme_block "$history_section" 1) && echo "$line" || return 1
  as_user bbs /bbs "$line" ZEB=/bbs/doors/ || return 1
  as_root / "stat -c '%s %U' /bbs/doors/ZEB.CFH" | tee /dev/stderr | grep -qx '0 bbs' ||
    expect "an empty /bbs/doors/ZEB.CFH of bbs's"
}
check "history: $(readme_block "$history_section" 1), as bbs with ZEB set as the board sets it" keep_history
history_visit() {
  as_user bbs /bbs '/usr/local/bin/zeb-door "Star Traders" -- /bbs/doors/startrad/start.sh 1' ZEB=/bbs/doors/ ||
    return 1
  as_root / "stat -c %s /bbs/doors/ZEB.CFH" | tee /dev/stderr | grep -qx 80 || expect "80 bytes of history: IN and OUT"
}
check "history: a visit through the wrapper adds its IN and its OUT" history_visit
week_screen() {  # COMMAND-LINE DIRECTORY [ENVIRONMENT...]: run as bbs, it writes DOORWEEK.ANS anew
  local line=$1 directory=$2
  shift 2
  as_root / 'rm -f /bbs/doors/DOORWEEK.ANS'
  as_user bbs "$directory" "$line" "$@" || return 1
  as_root / "stat -c %U /bbs/doors/DOORWEEK.ANS | grep -qx bbs && grep -q 'Star Traders' /bbs/doors/DOORWEEK.ANS" ||
    expect "/bbs/doors/DOORWEEK.ANS of bbs's, naming Star Traders"
}
week_line=$(readme_block "### A screen for this week" 2)
check "history: $week_line, as bbs from the after-door step" week_screen "$week_line" /bbs ZEB=/bbs/doors/
week_cron=$(readme_block "### A screen for this week" 3)
read -r _ _ _ _ _ week_user week_command <<<"$week_cron"
check "history: the week's cron line's command, run as its user: $week_command" \
  week_screen "$week_command" "/home/$week_user"
chart_page() {
  local line user command chart=/var/www/html/bbs/doors.svg
  line=$(readme_block "### A chart for the sysop" 2) && echo "$line" || return 1
  readme_has 'add to the script before its last line' || return 1
  python3 - "$root/usr/local/bin/zeb-web-page" "$line" <<'EOF'
import sys
path, line = sys.argv[1], sys.argv[2]
lines = open(path).read().splitlines()
open(path, "w").write("\n".join(lines[:-1] + [line, lines[-1]]) + "\n")
EOF
  read -r _ _ _ _ _ user command <<<"$cron_line"
  as_user "$user" "/home/$user" "$command" || return 1
  as_root / "stat -c %U $chart | grep -qx bbs && grep -q '>Star Traders<' $chart" ||
    expect "$chart of bbs's, naming Star Traders"
}
check "history: the chart's line added to the web page's script, run by its cron line, writes the chart" chart_page

echo "readme root: $((SECONDS - started)) s; logs in $log"
echo "$passed passed, $failed failed"
((failed == 0))
