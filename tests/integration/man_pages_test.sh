#!/usr/bin/env bash
# Every manual page renders from the checkout as the README shows it
# (mandoc -a man/zeb.1), from any directory: mandoc's lint finds no error
# and no warning, the page names itself under NAME, and the messages the
# programs print are in it whole. (A word such as "No" at the head of a
# macro's arguments is a macro of its own to mdoc, and silently dropped.)
#
# usage: man_pages_test.sh MAN_DIRECTORY
set -uo pipefail
man=$(cd "$1" && pwd)
command -v mandoc >/dev/null || { echo "SKIP: mandoc is not installed"; exit 77; }
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The page as a terminal shows it, overstrikes removed, on one line with
# single blanks, so that a phrase broken across lines still matches.
render() {  # PAGE
  (cd / && mandoc -T ascii "$1") | sed 's/.\x08//g' | tr -s ' \n\t' '   '
}

pages=("$man"/*.1)
((${#pages[@]} >= 3)) || fail "fewer than three pages in $man: ${pages[*]}"
for page in "${pages[@]}"; do
  name=$(basename "$page" .1)
  if ! lint=$(cd / && mandoc -T lint -W warning "$page" 2>&1) || [[ -n $lint ]]; then
    fail "$name.1: mandoc -T lint: $lint"
  fi
  text=$(render "$page")
  [[ $text == *" NAME "*"$name"*" SYNOPSIS "* ]] || fail "$name.1 does not render with its own name under NAME: '${text:0:200}'"
done

# page | text it must show whole
phrases=(
  "zeb.1|\"Unable to Locate: ZEB.CF\""
  "zeb.1|\"Board Busy: lock\""
  "zeb.1|\"Unsafe Directory: path: why ...\""
  "zeb.1|\"Can't Locate settings\""
  "zeb.1|\"No Graph File Named in settings\""
  "zeb.1|\"Hard Drive Full.\""
  "zeb.1|\"Error Writing to Hard Drive.\""
  "zeb.1|\"Can't Create graph\""
  "zeb-log.1|\"No Graph File Named in settings\""
  "zeb-door.1|door \"Star Traders\": /usr/local/bin/zeb IN failed with exit status 1:"
  "zeb-door.1|prints its usage on standard error"
)
for row in "${phrases[@]}"; do
  IFS='|' read -r page phrase <<<"$row"
  [[ -e "$man/$page" ]] || { fail "no $page"; continue; }
  [[ $(render "$man/$page") == *"$phrase"* ]] || fail "$page does not show: $phrase"
done

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "manual pages: ${#pages[@]} pages render from any directory, lint-clean, with the messages whole"
