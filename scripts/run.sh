#!/usr/bin/env bash
# Builds the program (Release, -O2) and runs it with the given arguments
# (--version when there are none).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF -DKORVANE_BENCH=ON
cmake --build build/release
if [ $# -eq 0 ]; then set -- --version; fi
exec ./build/release/korvane "$@"
