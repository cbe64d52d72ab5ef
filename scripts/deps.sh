#!/usr/bin/env bash
# Installs (as root, with apt-get) or checks the packages the build and the
# tests need. Sourced by the other scripts; ZEB_DEPS lists extra packages.
set -euo pipefail

zeb_packages=(cmake g++ make libgtest-dev libgmock-dev faketime python3 mandoc ${ZEB_DEPS:-})

zeb_missing=()
for package in "${zeb_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || zeb_missing+=("$package")
done

if ((${#zeb_missing[@]})); then
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
    echo "Installing: ${zeb_missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${zeb_missing[@]}" >/dev/null
  else
    echo "Missing packages: ${zeb_missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${zeb_missing[*]}" >&2
    exit 1
  fi
fi
