#!/usr/bin/env bash
# Two machines on this host, end to end: builds the program and its
# two-machine test (Release, build/demo) and runs the test's first stages,
# which make machines A and B out of network namespaces (root only), each
# with its own data root, X server and korvane service, and the loopback
# test relay in a third; B's frontend opens a session to A, first without a
# window, then in a session window on B's screen. It leaves, in the
# directory given (default: ./demo):
#   a_screen.png  what A's screen showed
#   b_saw.png     the frame B rendered of it (once the frontend hands it out)
#   b_window.png  B's screen with the session window showing A's picture
# and prints which stages ran. Nothing of the machines stays behind.
# The machines are network namespaces: run as a user, it starts itself
# again through sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-demo}")
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "error: the machines are network namespaces: run this as root" >&2
    exit 1
  fi
  exec sudo bash scripts/demo.sh "$out"
fi
bash scripts/deps.sh
# The root seam lets the processes, which run as root here, honour KORVANE_ROOT.
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=ON \
  -DKORVANE_BENCH=OFF -DKORVANE_ROOT_SEAM=ON >/dev/null
cmake --build build/demo --target korvane korvane_e2e_test
mkdir -p "$out"
rm -f "$out/a_screen.png" "$out/b_saw.png" "$out/b_window.png"
status=0
KORVANE_E2E_PICTURES=$out build/demo/e2e/korvane_e2e_test \
  --gtest_filter='two_machines_test.both_*:two_machines_test.b_opens_*:two_machines_test.a_picture_*:two_machines_test.the_session_end_*:two_machines_test.a_session_window_*' ||
  status=$?
echo
for picture in a_screen b_saw b_window; do
  if [ -s "$out/$picture.png" ]; then
    echo "  $out/$picture.png"
  else
    echo "  ($picture.png was not made: see the stages above)"
  fi
done
exit "$status"
