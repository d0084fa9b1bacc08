#!/usr/bin/env bash
# Walks every window and sheet of the snapshot tests on a 1024x768 and a
# 1920x1080 screen; fails on a raw key, a text that does not fit, a window
# off the screen or an enabled control with no action. The pictures go to a
# folder of the run's own.
set -euo pipefail
cd "$(dirname "$0")/.."
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for size in 1024x768 1920x1080; do
  echo "== screen $size"
  KORVANE_UI_SCREEN="$size" scripts/ui_snapshots.sh "$work/$size"
done
