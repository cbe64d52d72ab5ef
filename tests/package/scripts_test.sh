#!/usr/bin/env bash
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"  # also when started as "sh tests/package/scripts_test.sh"
# The scripts a user runs, and what they share (scripts/deps.sh):
# - a package counts as installed only for this machine's own architecture
#   (or as an architecture-independent one): libfaketime:arm64 alone does
#   not make libfaketime installed;
# - each missing package is named, or installed, once however often the
#   lists name it;
# - every script started as "sh SCRIPT" does what "bash SCRIPT" does, and
#   scripts/test.sh refuses words it does not take;
# - scripts/ctest-skips.py lists every skipped test of a CTest JUnit report
#   with the reason it gave.
# dpkg-query, dpkg, id and apt-get are stand-ins here: nothing is installed.
#
# usage: tests/package/scripts_test.sh
set -uo pipefail
(($# == 0)) || { echo "usage: tests/package/scripts_test.sh" >&2; exit 2; }
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# --- the stand-ins ---------------------------------------------------------
# dpkg-query -W prints "$work/status/NAME" (one "ARCH STATUS" line for each
# installed architecture), or fails as for an unknown package; dpkg tells
# the architecture in $work/native and has arm64 enabled; id -u tells
# $work/uid; apt-get notes its arguments in $work/apt-get.
fake=$work/bin
mkdir -p "$fake" "$work/status"
stand_in() {  # NAME BODY
  printf '#!/bin/sh\n%s\n' "$2" >"$fake/$1"
  chmod 755 "$fake/$1"
}
# shellcheck disable=SC2016  # the stand-ins' own words
{
  stand_in dpkg-query 'for name; do :; done
[ -f "'"$work"'/status/$name" ] || { echo "dpkg-query: no packages found matching $name" >&2; exit 1; }
cat "'"$work"'/status/$name"'
  stand_in dpkg 'case $1 in
  --print-architecture) cat "'"$work"'/native" ;;
  --print-foreign-architectures) echo arm64 ;;
  *) echo "dpkg $*" >>"'"$work"'/apt-get" ;;
esac'
  stand_in id 'cat "'"$work"'/uid"'
  stand_in apt-get 'echo "apt-get $*" >>"'"$work"'/apt-get"'
}
deps() {  # SHELL-COMMANDS: run with scripts/deps.sh sourced and the stand-ins first on PATH
  PATH="$fake:$PATH" bash -c "source '$source_dir/scripts/deps.sh' && $1"
}
status_of() {  # NAME LINES...: what dpkg-query shows for NAME; no lines: not known at all
  local name=$1
  shift
  rm -f "$work/status/$name"
  if (($#)); then printf '%s\n' "$@" >"$work/status/$name"; fi
}

# --- installed for this machine's architecture -----------------------------
# native | package asked for | what dpkg-query shows, ";" between lines | installed
installed_cases=(
  "amd64|libfaketime|amd64 install ok installed|yes"
  "amd64|libfaketime|arm64 install ok installed|no"
  "amd64|libfaketime|amd64 deinstall ok config-files;arm64 install ok installed|no"
  "amd64|libfaketime:arm64|arm64 install ok installed|yes"
  "amd64|libfaketime:arm64|amd64 install ok installed|no"
  "amd64|libfaketime:arm64|amd64 install ok installed;arm64 install ok installed|yes"
  "arm64|libfaketime|arm64 install ok installed|yes"
  "arm64|libfaketime|amd64 install ok installed|no"
  "amd64|debhelper|all install ok installed|yes"
  "amd64|lintian||no"
)
for row in "${installed_cases[@]}"; do
  IFS='|' read -r native package shown expected <<<"$row"
  echo "$native" >"$work/native"
  lines=()
  [[ -z $shown ]] || IFS=';' read -r -a lines <<<"$shown"
  status_of "${package%%:*}" "${lines[@]}"
  if deps "zeb_installed $package"; then answer=yes; else answer=no; fi
  [[ $answer == "$expected" ]] || fail "on $native, $package with '$shown' shown: installed $answer, not $expected"
done

# --- each missing package once ---------------------------------------------
echo amd64 >"$work/native"
for name in googletest cmake libfaketime; do status_of "$name"; done
status_of make "amd64 install ok installed"
echo 1000 >"$work/uid"
said=$(deps "zeb_need googletest make cmake googletest libfaketime:arm64 cmake" 2>&1)
status=$?
((status == 1)) || fail "zeb_need as an ordinary user with packages missing: exit status $status, not 1"
[[ $said == *"Missing packages: googletest cmake libfaketime:arm64"$'\n'* ]] ||
  fail "zeb_need did not name each missing package once, in order: $said"
[[ $said == *"  apt-get install -y googletest cmake libfaketime:arm64"* ]] || fail "zeb_need did not give root's line: $said"
echo 0 >"$work/uid"
rm -f "$work/apt-get"
deps "zeb_need googletest make cmake googletest cmake" >/dev/null 2>&1 || fail "zeb_need as root failed"
grep -qx 'apt-get install -y -qq googletest cmake' "$work/apt-get" 2>/dev/null ||
  fail "zeb_need as root did not install each missing package once: $(cat "$work/apt-get" 2>/dev/null)"

# --- started with sh --------------------------------------------------------
# Each with a word it refuses, so that nothing is built: under sh as under
# bash, the same usage line and exit status 2.
scripts=(scripts/example.sh scripts/test.sh scripts/test-windows.sh scripts/test-sanitize.sh scripts/fuzz.sh
         scripts/package-windows.sh scripts/test-network.sh bench/run.sh bench/sparse_log.sh bench/history.sh
         tests/package/package_test.sh tests/package/no_gtest_test.sh tests/package/leftovers_test.sh
         tests/package/sanitizer_flags_test.sh
         tests/package/scripts_test.sh tests/package/readme_root_test.sh tests/package/windows_zip_test.sh)
[[ $(dpkg --print-architecture 2>/dev/null) == arm64 ]] || scripts+=(scripts/test-arm64.sh)
for script in "${scripts[@]}"; do
  for shell in sh bash; do
    (cd "$source_dir" && "$shell" "$script" --no-such-word >"$work/$shell.out" 2>&1)
    echo "exit status $?" >>"$work/$shell.out"
  done
  cmp -s "$work/sh.out" "$work/bash.out" ||
    fail "sh $script differs from bash $script: $(cat "$work/sh.out") / $(cat "$work/bash.out")"
  if ! grep -qx 'exit status 2' "$work/bash.out" || ! grep -q '^usage: ' "$work/bash.out"; then
    fail "$script --no-such-word: not refused with its usage: $(cat "$work/bash.out")"
  fi
done
for words in "--quick extra" "extra" "--quick --quick" "-q"; do
  # shellcheck disable=SC2086  # the words of the case
  said=$(cd "$source_dir" && timeout 60 bash scripts/test.sh $words 2>&1)
  status=$?
  [[ $status -eq 2 && $said == "usage: scripts/test.sh [--quick]" ]] ||
    fail "scripts/test.sh $words: exit status $status, said '$said'"
done

# --- skipped tests and their reasons -----------------------------------------
cat >"$work/report.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="5" failures="1" disabled="0" skipped="3">
  <testcase name="PrivilegeTest.X" classname="PrivilegeTest.X" time="0.01" status="notrun">
    <skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
    <system-out>[ RUN      ] PrivilegeTest.X
/src/tests/blackbox/privilege_posix_test.cc:73: Skipped
needs root: these runs are root &amp; &lt;not&gt; yours
[  SKIPPED ] PrivilegeTest.X (0 ms)
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] PrivilegeTest.X
</system-out>
  </testcase>
  <testcase name="Bare.Skip" classname="Bare.Skip" time="0.01" status="notrun">
    <skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
    <system-out>[ RUN      ] Bare.Skip
/src/t.cc:3: Skipped

[  SKIPPED ] Bare.Skip (0 ms)
</system-out>
  </testcase>
  <testcase name="integration.Pty" classname="integration.Pty" time="0.01" status="notrun">
    <skipped message="SKIP_RETURN_CODE=77"/>
    <system-out>looking for ps
SKIP: needs ps (procps)
</system-out>
  </testcase>
  <testcase name="Passes" classname="Passes" time="0.01" status="run"><system-out>ok</system-out></testcase>
  <testcase name="Fails" classname="Fails" time="0.01" status="fail"><failure message=""/><system-out>Skipped</system-out></testcase>
</testsuite>
EOF
listed=$(python3 "$source_dir/scripts/ctest-skips.py" "build=$work/report.xml")
expected="skipped  PrivilegeTest.X (build): needs root: these runs are root & <not> yours
skipped  Bare.Skip (build): no reason given
skipped  integration.Pty (build): needs ps (procps)"
[[ $listed == "$expected" ]] || fail "ctest-skips.py listed: $listed"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "scripts: packages of this machine's architecture, each named once; every script the same under sh;" \
  "test.sh refuses extra words; skipped tests listed with their reasons"
