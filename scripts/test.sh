#!/usr/bin/env bash
# The checks CI runs (.ci/run), in order, stopping at the first failure:
#  1. layout: every tracked .h and .cpp file as clang-format lays it out,
#     and every library's includes as its declared DEPS allow
#     (scripts/check_includes.py), no two classes including each other
#     both ways (scripts/check_both_ways.py), and the picture of the floors
#     in docs/architecture.md as those DEPS draw it (scripts/layers.py);
#  2. Debug build with AddressSanitizer, UndefinedBehaviorSanitizer and
#     warnings as errors, and every test;
#  3. the same tests built with ThreadSanitizer (build/tsan; warnings are
#     the first build's business: -O1 makes GCC guess at bounds; line tables
#     only, which is all the reports need, to keep the build short);
#  4. the fuzz targets over their corpus, when scripts/fuzz.sh is there.
# The network and multi-user tests need root, as CI runs them: run as a
# user, it starts itself again through sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1; then
  exec sudo bash scripts/test.sh "$@"
fi
bash scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 4)

echo "== layout (clang-format)"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files -- '*.h' '*.cpp')
else
  mapfile -t sources < <(find . -path ./build -prune -o \( -name '*.h' -o -name '*.cpp' \) -print)
fi
if ! clang-format --dry-run --Werror "${sources[@]}"; then
  echo "error: the files above differ from their clang-format layout; run clang-format -i on them" >&2
  exit 1
fi

echo "== includes against declared dependencies"
python3 scripts/check_includes.py
python3 scripts/check_both_ways.py
python3 scripts/layers.py --check

# ctest starts the tests it knows to be long first, so that none of them
# keeps a stage waiting at its end; a tree that has not run them yet learns
# their times from the last measured run (scripts/test_costs.txt, a ctest
# cost file: name, runs, seconds; refresh it from a tree's
# Testing/Temporary/CTestCostData.txt when the long tests change).
seed_test_costs() {
  local costs=$1/Testing/Temporary/CTestCostData.txt
  if [ ! -f "$costs" ] && [ -f scripts/test_costs.txt ]; then
    mkdir -p "$(dirname "$costs")"
    cp scripts/test_costs.txt "$costs"
  fi
}

echo "== ASan+UBSan build and tests (${SECONDS}s so far)"
# Line tables only (-g1): stack traces keep their lines, and the build spends
# far less time writing and linking debug information.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKORVANE_SANITIZE=ON -DKORVANE_WERROR=ON -DKORVANE_TESTS=ON -DKORVANE_BENCH=ON -DKORVANE_ROOT_SEAM=ON \
  "-DCMAKE_CXX_FLAGS_DEBUG=-g1"
cmake --build build/test
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
seed_test_costs build/test
ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 300

echo "== ThreadSanitizer build and tests (${SECONDS}s so far)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKORVANE_SANITIZE=OFF -DKORVANE_WERROR=OFF -DKORVANE_TESTS=ON -DKORVANE_BENCH=OFF -DKORVANE_ROOT_SEAM=ON \
  -DKORVANE_NO_PIE=ON "-DCMAKE_CXX_FLAGS=-fsanitize=thread -O1" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread" \
  "-DCMAKE_CXX_FLAGS_DEBUG=-g1"
cmake --build build/tsan
# Qt is not built with the sanitizer: the allocations and copies it makes
# inside itself (its own thread pool hands image and painting work between
# threads through locks the sanitizer cannot see) are left out, as the
# sanitizer's option for uninstrumented libraries does; our code's accesses
# are all checked.
seed_test_costs build/tsan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$PWD/scripts/tsan.supp" \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 300

if [ -f scripts/fuzz.sh ]; then
  echo "== fuzz targets (${SECONDS}s so far)"
  bash scripts/fuzz.sh --ci
fi
echo "== all checks passed in ${SECONDS}s"
