#!/usr/bin/env bash
# Builds everything in Debug with AddressSanitizer, UndefinedBehaviorSanitizer
# and warnings as errors, then runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKORVANE_SANITIZE=ON -DKORVANE_WERROR=ON -DKORVANE_TESTS=ON -DKORVANE_BENCH=ON
cmake --build build/test
jobs=$(nproc 2>/dev/null || echo 4)
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 300
