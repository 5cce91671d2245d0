#!/bin/bash
# Installs what is needed, builds, and runs the client's main job: the GPS
# server simulator on loopback and Vantrel.exe with its home page, which logs
# in to the simulator, lists the fleet and keeps its positions current. The
# program shows on $DISPLAY when it is set, otherwise on a private Xvfb
# display, of which a screenshot is written every few seconds into a folder
# the script names. The counts the home page shows are printed as they change.
#
#   scripts/run.sh [options]
#     --seconds N       stop after N seconds (default: run until Ctrl-C)
#     --user NAME       operator name (default operator)
#     --password TEXT   password (default demo-pass, or VANTREL_PASSWORD); the
#                       simulator is given the same one
#     --vehicles N      fleet size of the simulator (default 8)
#     --departments N   departments of the simulator (default 3)
#     --rate N          GPS packs a second from the simulator (default 20)
#     --every N         seconds between screenshots (default 5)
#     --shots DIR       screenshot folder (default build/run-screens/<UTC time>)
#     --tree            open the department tree tab once the fleet is listed
#     --console         the server link's console demo instead (DEMO_SECONDS,
#                       DEMO_RESTART as before: see below)
#
# The console demo: the server link alone logs in, prints departments,
# vehicles, positions, on/off-line changes and reconnections. DEMO_SECONDS
# (default 25, 120 with DEMO_RESTART) bounds it; DEMO_RESTART=1 stops the
# simulator once positions flow and starts it again on the same port once
# the demo has seen the link go down.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build}

mode=shell run_seconds=0 user=operator password=${VANTREL_PASSWORD:-demo-pass}
vehicles=8 departments=3 rate=20 every=5 shots="" tree=0
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) run_seconds=$2; shift 2 ;;
    --user) user=$2; shift 2 ;;
    --password) password=$2; shift 2 ;;
    --vehicles) vehicles=$2; shift 2 ;;
    --departments) departments=$2; shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    --every) every=$2; shift 2 ;;
    --shots) shots=$2; shift 2 ;;
    --tree) tree=1; shift ;;
    --console) mode=console; shift ;;
    -h|--help) sed -n '2,27p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
for n in "$run_seconds" "$vehicles" "$departments" "$every"; do
  [[ "$n" =~ ^[0-9]+$ ]] || { echo "run.sh: not a number: $n" >&2; exit 2; }
done
[[ "$rate" =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "run.sh: not a rate: $rate" >&2; exit 2; }
# The names go into a script of the page and a JSON text: plain characters only.
[[ "$user" =~ ^[A-Za-z0-9._@-]{1,64}$ ]] || { echo "run.sh: user names are letters, digits and ._@-" >&2; exit 2; }
[[ "$password" =~ ^[[:print:]]{1,64}$ ]] && [[ "$password" != *[\"\\]* ]] ||
  { echo "run.sh: passwords are printable, without quotes or backslashes" >&2; exit 2; }

"$ROOT/scripts/setup.sh"

port=""
simlog=$BUILD/demo-sim.log
simpid=$BUILD/demo-sim.pid

# Waits (bounded) until a file has a line matching a pattern; 1 when it never came.
wait_for_line() {   # file pattern seconds
  local i
  for ((i = 0; i < $3 * 10; i++)); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

start_sim() {   # [port]
  : >"$simlog"
  python3 "$ROOT/tools/gps_sim_terminal.py" --port "${1:-0}" --departments "$departments" --vehicles "$vehicles" \
    --rate "$rate" --user "$user" --password "$password" --log "$simlog" &
  echo $! >"$simpid"
  if ! wait_for_line "$simlog" '^LISTEN' 15; then
    echo "the simulator did not start listening (see $simlog)" >&2
    return 1
  fi
  port=$(awk '/^LISTEN/ { print $2; exit }' "$simlog")
}

stop_sim() {
  [ -s "$simpid" ] && kill "$(cat "$simpid")" 2>/dev/null || true
}

# ---------------------------------------------------------------------------
# The console demo of the server link.
console_demo() {
  "$ROOT/scripts/build.sh" --target LinkDemo >/dev/null
  local out=$BUILD/demo-out.log
  : >"$out"
  vehicles=8 departments=3 rate=20 password=${DEMO_PASSWORD:-$password}
  restart_sim() {
    wait_for_line "$out" '^gps ' 120 || return 0
    echo "run.sh: stopping the simulator (port $port)" >&2
    stop_sim
    wait_for_line "$out" '^link state: down' 30 || return 0
    echo "run.sh: starting the simulator again on port $port" >&2
    start_sim "$port"
  }
  cleanup() {
    stop_sim
    if [ -n "${restarter:-}" ]; then kill "$restarter" 2>/dev/null || true; fi
    "$BUILD/wine-stop"
  }
  trap cleanup EXIT
  start_sim
  local seconds=${DEMO_SECONDS:-25}
  if [ "${DEMO_RESTART:-0}" = 1 ]; then
    seconds=${DEMO_SECONDS:-120}
    restart_sim &
    restarter=$!
  fi
  cd "$BUILD/bin"
  "$BUILD/wine-run" LinkDemo.exe 127.0.0.1 "$port" "$user" "$password" "$seconds" | tee "$out"
}

if [ "$mode" = console ]; then
  console_demo
  exit 0
fi

# ---------------------------------------------------------------------------
# The shell.
"$ROOT/scripts/build.sh" --target Vantrel DepartmentTree Brenvik >/dev/null

# A program folder of its own: the program, its libraries, resources and home page.
inst=$BUILD/run-shell
rm -rf "$inst"
mkdir -p "$inst"
for f in "$BUILD"/bin/*.dll "$BUILD/bin/Vantrel.exe" "$BUILD/bin/Wendrake.exe"; do
  ln "$f" "$inst/" 2>/dev/null || cp "$f" "$inst/"
done
for d in Layout MuiLang Config Home; do cp -r "$ROOT/shell/res/$d" "$inst/"; done
# The department tree module takes the video module's place until that exists.
cat >"$inst/Config/PluginConfig.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8" ?>
<PluginConfig>
  <Item RID="100000001" Type="1" ShowMenu="1" Name="Home" Image="tab_home.png"/>
  <Item RID="100000002" Type="2" ShowMenu="1" Name="Departments" Image="Vantrel\TabIcon\DLLModule.png"
        Module="DepartmentTree.dll"/>
</PluginConfig>
EOF
home_url=http://vantrel.home/index.html
python3 - "$inst/DB/Ternwick.db" "$home_url" <<'EOF'
import os, sqlite3, sys
os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE IF NOT EXISTS sys_value (name TEXT PRIMARY KEY, value TEXT NOT NULL)")
db.execute("INSERT OR REPLACE INTO sys_value VALUES ('HomePage', ?)", (sys.argv[2],))
db.commit()
EOF

private=$(mktemp -d)   # the page's login script holds the password: readable by us only
chmod 700 "$private"
winpath() { echo "Z:${1//\//\\}"; }

cleanup() {
  stop_sim
  if [ -n "${shooter:-}" ]; then kill "$shooter" 2>/dev/null || true; fi
  "$BUILD/wine-stop"
  rm -rf "$private"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_sim
open_tree=false
[ "$tree" = 1 ] && open_tree=true
cat >"$private/autologin.js" <<EOF
var vantrelAutoLogin = {"username": "$user", "password": "$password", "ip": "127.0.0.1", "port": "$port", "openModule": $open_tree};
EOF
cat >"$private/pagemap.txt" <<EOF
http://vantrel.home/ = $(winpath "$inst/Home")
http://vantrel.home/autologin.js = $(winpath "$private/autologin.js")
EOF

# The display: the user's, or the private Xvfb that wine-run starts and names.
if [ -z "${DISPLAY:-}" ]; then
  "$BUILD/wine-run" cmd /c exit 0 >/dev/null 2>&1 || true
  display=$(cat "$BUILD/wine-state/display")
  if [ -z "$shots" ]; then shots=$BUILD/run-screens/$(date -u +%Y%m%dT%H%M%SZ); fi
  mkdir -p "$shots"
  echo "run.sh: the client runs on the Xvfb display $display; screenshots every ${every}s go to $shots"
else
  display=$DISPLAY
  shots=""
  echo "run.sh: the client runs on your display $display"
fi
echo "run.sh: simulator on 127.0.0.1:$port ($vehicles vehicles in $departments departments, $rate packs/s), user $user"

(cd "$inst" && DISPLAY=$display CEF_PAGE_MAP=$(winpath "$private/pagemap.txt") "$BUILD/wine-run" Vantrel.exe --log-severity=info \
   >"$BUILD/run-shell.log" 2>&1) &
client=$!

# Screenshots and the page's counts, until the time is up or the client ends.
start=$(date +%s)
shot=0
seen=0
while kill -0 "$client" 2>/dev/null; do
  if [ -f "$inst/debug.log" ]; then
    total=$(wc -l <"$inst/debug.log")
    if [ "$total" -gt "$seen" ]; then
      # every change of state, and the latest counts
      tail -n +$((seen + 1)) "$inst/debug.log" | head -n $((total - seen)) |
        sed -n 's/.*CONSOLE([0-9]*) "\(.*\)", source:.*/page: \1/p' |
        awk '/^page: status: / { last = $0; next } /^page: state: / { print } END { if (last) print last }' || true
      seen=$total
    fi
  fi
  if [ -n "$shots" ]; then
    shot=$((shot + 1))
    f=$(printf '%s/shot-%04d.png' "$shots" "$shot")
    if timeout 30 sh -c "xwd -root -silent -display '$display' | convert xwd:- '$f'" 2>/dev/null; then
      echo "screenshot: $f"
    fi
  fi
  if [ "$run_seconds" -gt 0 ] && [ $(($(date +%s) - start)) -ge "$run_seconds" ]; then break; fi
  sleep "$every"
done
if ! kill -0 "$client" 2>/dev/null; then
  echo "run.sh: the client ended (see $BUILD/run-shell.log and $inst/Log)" >&2
fi
