#!/bin/bash
# Installs what is needed, builds, and runs the client's main job: until the
# shell exists, the server link's demo logs in to the GPS server simulator on
# loopback, downloads departments and vehicles, subscribes to GPS packs and
# prints what arrives.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build}
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh" --target LinkDemo >/dev/null
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 "$ROOT/tools/gps_sim_terminal.py" --port "$port" --departments 3 --vehicles 8 --rate 20 \
  --user operator --password "${DEMO_PASSWORD:-demo-pass}" --log "$BUILD/demo-sim.log" &
sim=$!
trap 'kill $sim 2>/dev/null; "$BUILD/wine-stop"' EXIT
sleep 1
cd "$BUILD/bin"
"$BUILD/wine-run" LinkDemo.exe 127.0.0.1 "$port" operator "${DEMO_PASSWORD:-demo-pass}" "${DEMO_SECONDS:-25}"
