#!/bin/bash
# Installs what is needed, builds, and runs the client's main job: until the
# shell exists, the server link's demo logs in to the GPS server simulator on
# loopback, downloads departments and vehicles, subscribes to GPS packs and
# prints what arrives, the link's state changes and reconnections.
#
# DEMO_SECONDS (default 25, 120 with DEMO_RESTART) bounds the demo's run.
# DEMO_RESTART=1 stops the simulator once positions flow and starts it again
# on the same port as soon as the demo has seen the link go down, to show the
# session reconnecting by itself.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build}
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh" --target LinkDemo >/dev/null
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
simlog=$BUILD/demo-sim.log
simpid=$BUILD/demo-sim.pid
out=$BUILD/demo-out.log
: >"$out"

# Waits (bounded) until a file has a line matching a pattern; 1 when it never came.
wait_for_line() {   # file pattern seconds
  local i
  for ((i = 0; i < $3 * 10; i++)); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

start_sim() {
  : >"$simlog"
  python3 "$ROOT/tools/gps_sim_terminal.py" --port "$port" --departments 3 --vehicles 8 --rate 20 \
    --user operator --password "${DEMO_PASSWORD:-demo-pass}" --log "$simlog" &
  echo $! >"$simpid"
  if ! wait_for_line "$simlog" '^LISTEN' 15; then
    echo "the simulator did not start listening on port $port (see $simlog)" >&2
    return 1
  fi
}

stop_sim() {
  [ -s "$simpid" ] && kill "$(cat "$simpid")" 2>/dev/null || true
}

# Background: once positions flow, stop the simulator; when the demo has seen
# the link go down, start it again on the same port.
restart_sim() {
  wait_for_line "$out" '^gps ' 120 || return 0
  echo "run.sh: stopping the simulator (port $port)" >&2
  stop_sim
  wait_for_line "$out" '^link state: down' 30 || return 0
  echo "run.sh: starting the simulator again on port $port" >&2
  start_sim
}

cleanup() {
  stop_sim
  if [ -n "${restarter:-}" ]; then kill "$restarter" 2>/dev/null || true; fi
  "$BUILD/wine-stop"
}
trap cleanup EXIT
start_sim
seconds=${DEMO_SECONDS:-25}
if [ "${DEMO_RESTART:-0}" = 1 ]; then
  seconds=${DEMO_SECONDS:-120}
  restart_sim &
  restarter=$!
fi
cd "$BUILD/bin"
"$BUILD/wine-run" LinkDemo.exe 127.0.0.1 "$port" operator "${DEMO_PASSWORD:-demo-pass}" "$seconds" | tee "$out"
