#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (ASan+UBSan) in build/fuzz
# and runs them.
#   scripts/fuzz.sh SECONDS   every target for SECONDS each, new inputs kept in
#                             build/fuzz/corpus/<name> (the checked-in corpus is read)
#   scripts/fuzz.sh --ci      every target over its checked-in corpus plus a few
#                             seconds of new inputs; non-zero on any finding
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 SECONDS | --ci" >&2
  exit 2
}
[ $# -eq 1 ] || usage
ci=0
if [ "$1" = "--ci" ]; then
  ci=1
  seconds=3
elif [[ "$1" =~ ^[0-9]+$ ]] && [ "$1" -gt 0 ]; then
  seconds=$1
else
  usage
fi

# The build's packages, and clang with its runtime (libFuzzer lives in
# libclang-rt-14-dev on Debian 12), each installed only when missing.
bash scripts/deps.sh clang libclang-rt-14-dev

build=build/fuzz
jobs=$(nproc 2>/dev/null || echo 4)
# -O1 with assertions on (fast enough to fuzz, the code's own checks stay) and
# line tables only (file:line in reports at a fraction of -g's build time).
# No precompiled headers: this build is the one that shows a file leaning on
# a header it does not include (and clang reads warnings apart under them).
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DKORVANE_FUZZ=ON -DKORVANE_SANITIZE=ON -DKORVANE_WERROR=ON -DKORVANE_TESTS=OFF -DKORVANE_PCH=OFF \
  -DKORVANE_BENCH=OFF >/dev/null
cmake --build "$build" --target korvane_fuzz -j "$jobs"

# Targets that write files (the disk cache syncs every write) use TMPDIR;
# memory-backed where the machine has it.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# One target: its checked-in corpus is read; new inputs go to build/fuzz/corpus
# (or, for --ci, to a scratch directory, so nothing accumulates).
run_one() {
  local binary=$1 name corpus out log
  name=$(basename "$binary" _fuzz)
  corpus=fuzz/corpus/$name
  log=$build/findings/$name.log
  mkdir -p "$build/findings/$name"
  if [ $ci -eq 1 ]; then
    out=$(mktemp -d)
  else
    out=$build/corpus/$name
    mkdir -p "$out"
  fi
  local args=("$out")
  [ -d "$corpus" ] && args+=("$corpus")
  local status=0
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=0 -artifact_prefix="$build/findings/$name/" "${args[@]}" >"$log" 2>&1 ||
    status=$?
  [ $ci -eq 1 ] && rm -rf "$out"
  if [ $status -ne 0 ]; then
    echo "== $name: FINDING (exit $status), input in $build/findings/$name/" >&2
    grep -E 'ERROR|check failed|runtime error|#[0-9] ' "$log" | head -n 20 >&2 || true
    return 1
  fi
  echo "== $name: ${seconds}s, no finding"
}

# Several targets at once; each is one process.
parallel=$(( jobs / 2 > 0 ? jobs / 2 : 1 ))
[ $parallel -gt 8 ] && parallel=8
rm -rf "$build/findings"
mkdir -p "$build/findings"
failed=0
running=0
# The sources name the targets: a binary left from a removed source is not run.
for source in fuzz/*_fuzz.cpp; do
  binary=$build/fuzz/$(basename "$source" .cpp)
  if [ ! -x "$binary" ]; then
    echo "== $(basename "$source" .cpp): not built" >&2
    failed=1
    continue
  fi
  if [ $running -ge $parallel ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "$binary" &
  running=$((running + 1))
done
while [ $running -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done

if [ $failed -ne 0 ]; then
  echo "fuzz: findings (logs and inputs in $build/findings/)" >&2
  exit 1
fi
echo "fuzz: no findings"
