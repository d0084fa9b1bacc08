#!/usr/bin/env bash
# Builds the program (Release, -O2) and does its main job on this machine
# alone: starts the loopback test relay and a per-user service registered
# at it, both in a temporary file-system root (KORVANE_ROOT) and IPC
# namespace of their own, prints the service's client id and status through
# the control client and keeps both running until Ctrl-C, then stops them.
# With arguments it runs korvane with them instead (e.g. --version).
# The build's parallelism: a first "-j N" (or "-jN"), else
# CMAKE_BUILD_PARALLEL_LEVEL, else ninja's own choice.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=()
case "${1:-}" in
  -j) jobs=(-j "${2:?-j needs a number}"); shift 2 ;;
  -j[0-9]*) jobs=(-j "${1#-j}"); shift ;;
esac
bash scripts/deps.sh
# A build for users: without the root seam, a root process of it never
# honours KORVANE_ROOT (off even where an older run left it on).
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF \
  -DKORVANE_BENCH=ON -DKORVANE_ROOT_SEAM=OFF >/dev/null
cmake --build build/release "${jobs[@]}"
bin=$PWD/build/release
if [ $# -gt 0 ]; then exec "$bin/korvane" "$@"; fi

root=$(mktemp -d /tmp/korvane-run.XXXXXX)
chmod 0755 "$root"
mkdir -p "$root/etc" "$root/var/log" "$root/tmp"
chmod 1777 "$root/tmp"
# The service learns about its peers from the kernel's /proc.
ln -s /proc "$root/proc"
export KORVANE_ROOT=$root KORVANE_IPC_PREFIX=run$$
# Run as root, the relay, the service and the control client run as nobody
# (with a home in the root): a process that is not root honours KORVANE_ROOT.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  mkdir -p "$root/home"
  chown -R 65534:65534 "$root"
  export HOME=$root/home
fi
# Without clients a per-user service would end after 10 s; this one waits.
export KORVANE_SERVICE_IDLE_MS=0

relay_pid=
service_pid=
# Set when the service ended by itself: its log and root stay for reading.
keep_root=
stop_all() {
  trap - EXIT INT TERM
  echo
  echo "Stopping the service and the relay."
  if [ -n "$service_pid" ]; then
    kill -TERM "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  if [ -n "$relay_pid" ]; then
    kill -TERM "$relay_pid" 2>/dev/null || true
    wait "$relay_pid" 2>/dev/null || true
  fi
  if [ -n "$keep_root" ]; then
    echo "The log stays: $root/var/log/korvane.trace (remove $root when done)." >&2
  else
    rm -rf "$root"
  fi
}
trap stop_all EXIT
trap 'exit 130' INT TERM

"${as_user[@]}" "$bin/testing/korvane-test-relay" --settings="$root/relay.conf" r1=127.0.0.1:0 >"$root/relay.log" 2>&1 &
relay_pid=$!
for _ in $(seq 100); do
  [ -s "$root/relay.conf" ] && break
  kill -0 "$relay_pid" 2>/dev/null || { cat "$root/relay.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$root/relay.conf" ] || { echo "the test relay did not start" >&2; exit 1; }
relay_address=$(sed -n 's/^\[r1\] \(.*\)$/\1/p' "$root/relay.log")

# The service's settings: where to find the relay, no listening port.
mkdir -p "$root/etc/korvane"
{ cat "$root/relay.conf"; echo "tq.tqnet.listen_socket=0"; } >"$root/etc/korvane/system.conf"
chmod 0600 "$root/etc/korvane/system.conf"
[ "${#as_user[@]}" -eq 0 ] || chown -R 65534:65534 "$root/etc"
"${as_user[@]}" "$bin/korvane" --local-service &
service_pid=$!

status=
for _ in $(seq 100); do
  kill -0 "$service_pid" 2>/dev/null || { echo "the service ended" >&2; keep_root=1; exit 1; }
  status=$("${as_user[@]}" "$bin/korvane" --get-status || true)
  [ "$status" = online ] && break
  sleep 0.2
done
id=$("${as_user[@]}" "$bin/korvane" --get-id || true)

echo "Korvane $("$bin/korvane" --version): a per-user service (pid $service_pid) and the loopback"
echo "test relay at $relay_address, in $root"
echo "  client id: $id"
echo "  status:    $status"
echo "  log:       $root/var/log/korvane.trace"
echo "From another shell, korvane reaches this service with:"
echo "  export KORVANE_ROOT=$KORVANE_ROOT KORVANE_IPC_PREFIX=$KORVANE_IPC_PREFIX"
[ "${#as_user[@]}" -eq 0 ] || echo "  and runs as nobody: ${as_user[*]} $bin/korvane --get-status"
echo "Press Ctrl-C to stop."
wait "$service_pid" || true
service_pid=
keep_root=1
echo "The service ended by itself." >&2
exit 1
