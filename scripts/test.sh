#!/usr/bin/env bash
# Builds zeb and runs every test: the Linux suite (CTest), the .deb, the
# Windows build under Wine, the arm64 build under emulation, the whole suite
# again under AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzz
# target for a minute.
#
#   scripts/test.sh           # everything (what CI runs)
#   scripts/test.sh --quick   # the Linux suite and the package only
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"

# The .deb: its contents, and its zeb run from a scratch root.
bash tests/package/package_test.sh build

[[ ${1:-} == --quick ]] && exit 0

# The native Windows build: every test under Wine, and the same runs on both
# builds compared byte for byte.
bash scripts/test-windows.sh

# The arm64 build (Raspberry Pi class boards): every test under user-mode
# emulation, and the same runs on it and on the native build compared.
bash scripts/test-arm64.sh

# The whole suite with the sanitizers; any report fails it.
bash scripts/test-sanitize.sh

# Each fuzz target for 60 seconds; a crash, report, leak or timeout fails it.
bash scripts/fuzz.sh 60
