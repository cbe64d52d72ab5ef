#!/usr/bin/env bash
# Builds zeb and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"

# The .deb: its contents, and its zeb run from a scratch root.
bash tests/package/package_test.sh build

# The native Windows build: every test under Wine, and the same runs on both
# builds compared byte for byte.
bash scripts/test-windows.sh
