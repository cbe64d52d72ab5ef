#!/usr/bin/env bash
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"  # also when started as "sh scripts/package-windows.sh"
# Builds the Windows downloads, one zip for each Windows target:
#
#   scripts/package-windows.sh [DIRECTORY]   # default dist/
#
# writes DIRECTORY/zeb-VERSION-windows-x64.zip (x86-64) and
# DIRECTORY/zeb-VERSION-windows-x86.zip (32-bit x86), VERSION being the
# project version in CMakeLists.txt. Each holds one directory,
# zeb-VERSION-windows-TARGET/, with the static programs (zeb.exe,
# zeb-log.exe, zeb-door.exe), README.txt (the Windows parts of
# README.md, and a word on the usage history), the manual pages as HTML (man/*.html), the example board's
# settings file (examples/board/ZEB.CF) and LICENSE, the text files with
# CRLF line ends. The programs are built without the tests in
# build-windows-package/TARGET/ and stored without their symbols. The
# members are stored in a fixed order with the time of the last commit
# (SOURCE_DATE_EPOCH where set), so the same tree makes the same zips.
# Installs the packages it needs when run as root, and names them otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh
case $#:${1:-} in
  0:) output=dist ;;
  1:[!-]*) output=$1 ;;
  *) zeb_usage "scripts/package-windows.sh [DIRECTORY]" ;;
esac
zeb_need "${zeb_windows_zip_packages[@]}"

version=$(sed -n 's/^project(zeb VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || { echo "package-windows: no project version in CMakeLists.txt" >&2; exit 1; }
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH
mkdir -p "$output"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What every zip holds beside its programs.
mkdir -p "$work/man"
for page in man/*.1; do
  # zeb-log.1 is a link to zeb.1: its page is zeb.1's, under its own name.
  # Links between the pages point at each other's files beside them.
  mandoc -T html -O man=%N.%S.html "$page" >"$work/man/$(basename "$page").html"
done

for target in x64 x86; do
  zeb_windows_target "$target"
  build=build-windows-package/$target
  echo "package-windows: building the $target programs in $build"
  cmake --no-warn-unused-cli -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$zeb_windows_toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DZEB_BUILD_TESTS=OFF >/dev/null
  programs=(zeb zeb-log zeb-door)
  cmake --build "$build" -j"$zeb_jobs" --target "${programs[@]}" >/dev/null
  members=()
  mkdir -p "$work/$target"
  for program in "${programs[@]}"; do
    exe=$work/$target/$program.exe
    # Without the symbols the download is a third of the size.
    "${zeb_windows_prefix}-strip" -o "$exe" "$build/src/main/$program.exe"
    machine=$(zeb_pe_machine "$exe")
    if [[ $machine != "$zeb_windows_machine" ]]; then
      echo "package-windows: $exe is not a $target program (PE machine '$machine')" >&2
      exit 1
    fi
    members+=("$program.exe=$exe")
  done
  top=zeb-$version-windows-$target
  members+=("README.txt=README.md" "LICENSE=LICENSE")
  for page in "$work"/man/*.html; do members+=("man/$(basename "$page")=$page"); done
  members+=("examples/board/ZEB.CF=examples/board/ZEB.CF")
  python3 - "$output/$top.zip" "$top" "$version" "$target" "${members[@]}" <<'PY'
import os, re, sys, time, zipfile

zip_path, top, version, target, *members = sys.argv[1:]
when = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))[:6]  # zip times start in 1980


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode()


def section(lines, heading):
    """The lines of the section under `heading`, up to the next heading of its level or above."""
    level = len(heading) - len(heading.lstrip("#"))
    try:
        start = lines.index(heading)
    except ValueError:
        sys.exit(f"package-windows: README.md has no heading '{heading}'")
    end = start + 1
    while end < len(lines):
        m = re.match(r"(#+) ", lines[end])
        if m and len(m.group(1)) <= level:
            break
        end += 1
    return lines[start:end]


def blocks(lines):
    """Paragraphs, list items and code blocks, each a list of lines."""
    out, current = [], []
    for line in lines:
        if not line.strip() or (line.startswith("- ") and current):
            if current:
                out.append(current)
            current = [] if not line.strip() else [line]
        else:
            current.append(line)
    if current:
        out.append(current)
    return out


def windows_blocks(lines):
    """Of a section, the heading and the blocks that name Windows or a Windows path
    (a backslash), each list item kept with the lead-in of its list."""
    kept, lead_in = [lines[:1]], None
    for block in blocks(lines[1:]):
        item = block[0].startswith("- ")
        if not item:
            lead_in = block if block[-1].endswith(":") else None
        if "Windows" in " ".join(block) or "\\" in " ".join(block):
            if item and lead_in is not None:
                kept.append(lead_in)
                lead_in = None
            kept.append(block)
    return [line for block in kept for line in block + [""]]


def readme(markdown):
    lines = markdown.split("\n")
    parts = [
        section(lines, "### Windows boards"),
        section(lines, "## Windows: `zeb.exe`"),
        windows_blocks(section(lines, "## Nodes on several machines, and Windows nodes")),
    ]
    title = f"zeb {version} for Windows ({target})"
    text = [title, "=" * len(title), "",
            "The Windows parts of zeb's README. The programs here are static: they need no",
            "DLL beside them. The manual pages are in man\\ as HTML; examples\\board\\ZEB.CF",
            "is the example board's settings file.", "",
            # The usage history's sections speak of POSIX boards (touch, cron,
            # /bbs/doors); what they describe works here alike.
            "The usage history works here as on the other systems: `zeb-log --keep-history`,",
            "run with `ZEB` set as the board sets it, creates `ZEB.CFH` beside `ZEB.CF`, and",
            "from then on every run that changes a door's record adds one to it (remove",
            "`ZEB.CFH` to stop it). `zeb-log --history [--by day|week|month]` reports it by",
            "period, `zeb-log --graph FILE --last 7d` writes the screen of the last seven",
            "days and `zeb-log --chart FILE.svg` a chart: see man\\zeb-log.1.html.", ""]
    for part in parts:
        while part and not part[-1].strip():
            part = part[:-1]
        text += part + [""]
    # A link within the README is only its text here.
    return re.sub(r"\[([^\]]+)\]\(#[^)]*\)", r"\1", "\n".join(text))


with zipfile.ZipFile(zip_path + ".new", "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
    def add(name, data):
        info = zipfile.ZipInfo(name, when)
        info.external_attr = (0o40755 << 16 | 0x10) if name.endswith("/") else (0o100644 << 16)
        info.compress_type = zipfile.ZIP_STORED if name.endswith("/") else zipfile.ZIP_DEFLATED
        archive.writestr(info, data)

    add(f"{top}/", b"")
    made = set()
    for member in members:
        name, source = member.split("=", 1)
        for at in range(len(name)):
            if name[at] == "/" and name[:at] not in made:
                made.add(name[:at])
                add(f"{top}/{name[:at + 1]}", b"")
        data = open(source, "rb").read()
        if name == "README.txt":
            data = crlf(readme(data.decode()))
        elif name in ("LICENSE", "examples/board/ZEB.CF"):
            data = crlf(data.decode())
        add(f"{top}/{name}", data)
os.replace(zip_path + ".new", zip_path)
PY
  echo "package-windows: $output/$top.zip"
done
