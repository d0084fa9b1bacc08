#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy: the naming rules and the bugprone checks)
# over the files given, or over the .cpp files changed since HEAD when none
# are, against build/test's compile_commands.json (make it with
# scripts/test.sh or any configure of build/test). Test files are left out.
# Not part of CI: the whole tree takes minutes.
#   scripts/tidy.sh [FILE.cpp...]
#   scripts/tidy.sh --all      every .cpp file of the build
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KORVANE_TIDY_BUILD:-build/test}
if ! command -v clang-tidy >/dev/null 2>&1; then
  echo "error: clang-tidy is missing (Debian package clang-tidy)" >&2
  exit 1
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "error: $build/compile_commands.json is missing; configure $build first" >&2
  exit 1
fi
if [ "${1:-}" = "--all" ]; then
  mapfile -t files < <(grep -o '"file": "[^"]*"' "$build/compile_commands.json" |
    sed 's/"file": "//; s/"$//' | grep -v -e '/fuzz/' -e '_test\.cpp$' | sort -u)
elif [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <({ git diff --name-only HEAD -- '*.cpp'
    git ls-files --others --exclude-standard -- '*.cpp'; } | grep -v -e '_test\.cpp$' -e '^fuzz/')
fi
[ ${#files[@]} -eq 0 ] && exit 0
jobs=$(nproc 2>/dev/null || echo 4)
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -n 8 clang-tidy -p "$build" --quiet
