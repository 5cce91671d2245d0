#!/bin/bash
# Installs what is needed, builds, and runs the client's main job: the GPS
# server simulator on loopback and Vantrel.exe with its home page, which logs
# in to the simulator, lists the fleet and keeps its positions current, then
# opens the video tab (the video plug-in Quillon.dll: the tree of departments,
# vehicles and their camera channels, and the video grid). The program shows
# on $DISPLAY when it is set, otherwise on a private Xvfb display, of which a
# screenshot is written every few seconds into a folder the script names; on
# that display the script also opens one channel live by double-clicking it in
# the tree. The counts the home page shows are printed as they change.
#
#   scripts/run.sh [options]
#     --seconds N       stop after N seconds (default: run until Ctrl-C)
#     --user NAME       operator name (default operator)
#     --vehicles N      fleet size of the simulator (default 8)
#     --departments N   departments of the simulator (default 3)
#     --video N         vehicles 1..N have a video device (default 4)
#     --rate N          GPS packs a second from the simulator (default 20)
#     --every N         seconds between screenshots (default 5)
#     --shots DIR       screenshot folder (default build/run-screens/<UTC time>)
#     --home            stay on the home page (no video tab)
#     --console         the server link's console demo instead (DEMO_SECONDS,
#                       DEMO_RESTART as before: see below)
#
# The password is never an argument (a command line is readable by every
# process): it comes from VANTREL_PASSWORD, else from a prompt when standard
# input is a terminal, else it is demo-pass. The simulator is given the same.
#
# The console demo: the server link alone logs in, prints departments,
# vehicles, positions, on/off-line changes and reconnections. DEMO_SECONDS
# (default 25, 120 with DEMO_RESTART) bounds it; DEMO_RESTART=1 stops the
# simulator once positions flow and starts it again on the same port once
# the demo has seen the link go down.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build}
. "$ROOT/scripts/logged.sh"
# The build's output (its tail is shown when it fails).
BUILD_LOG=$BUILD/run-build.log
mkdir -p "$BUILD"

mode=shell run_seconds=0 user=operator password=""
vehicles=8 departments=3 video=4 rate=20 every=5 shots="" open_video=1
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) run_seconds=$2; shift 2 ;;
    --user) user=$2; shift 2 ;;
    --password|--password=*)
      echo "run.sh: the password is not taken on the command line: set VANTREL_PASSWORD or answer the prompt" >&2
      exit 2 ;;
    --vehicles) vehicles=$2; shift 2 ;;
    --departments) departments=$2; shift 2 ;;
    --video) video=$2; shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    --every) every=$2; shift 2 ;;
    --shots) shots=$2; shift 2 ;;
    --home) open_video=0; shift ;;
    --console) mode=console; shift ;;
    -h|--help) sed -n '2,33p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
for n in "$run_seconds" "$vehicles" "$departments" "$video" "$every"; do
  [[ "$n" =~ ^[0-9]+$ ]] || { echo "run.sh: not a number: $n" >&2; exit 2; }
done
[[ "$rate" =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "run.sh: not a rate: $rate" >&2; exit 2; }
# The names go into a script of the page and a JSON text: plain characters only.
[[ "$user" =~ ^[A-Za-z0-9._@-]{1,64}$ ]] || { echo "run.sh: user names are letters, digits and ._@-" >&2; exit 2; }
if [ -n "${VANTREL_PASSWORD:-}" ]; then
  password=$VANTREL_PASSWORD
elif [ -t 0 ]; then
  # not echoed; an empty answer takes the default
  IFS= read -r -s -p "run.sh: password for $user (Enter for demo-pass): " password || password=""
  echo >&2
fi
password=${password:-demo-pass}
[[ "$password" =~ ^[[:print:]]{1,64}$ ]] && [[ "$password" != *[\"\\\<]* ]] ||
  { echo "run.sh: passwords are printable, without quotes, backslashes or <" >&2; exit 2; }

"$ROOT/scripts/setup.sh"

port=""
simlog=$BUILD/demo-sim.log
# this run's own: another run of the same build keeps its simulator
simpid=$BUILD/demo-sim-$$.pid

# What this run starts under Wine carries a mark of the run, so that its end
# ends that and nothing else: other programs of the same build (a second run,
# a tester's program) share the build's Wine desktop.
run_mark=$$.$(date +%s%N)
marked() { { grep -lzxF "$1" /proc/[0-9]*/environ 2>/dev/null || true; } | sed 's|^/proc/||; s|/environ$||'; }
on_desktop() {   # Wine's processes on the build's shared prefix (its loader, server or emulator)
  local pid exe
  for pid in $(marked "WINEPREFIX=$BUILD/wineprefix"); do
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
    case ${exe##*/} in wine*|qemu-*) echo "$pid" ;; esac
  done
}
# Brings the build's desktop up (its Xvfb unless $DISPLAY is set, its server
# and system processes); what this starts carries the run's desktop mark.
started_desktop=""
desktop_up() {
  GPS_RUN_DESKTOP=$run_mark "$BUILD/wine-run" cmd /c exit 0 >/dev/null 2>&1 || true
  local pid
  for pid in $(on_desktop); do
    grep -qzxF "GPS_RUN_DESKTOP=$run_mark" "/proc/$pid/environ" 2>/dev/null && started_desktop=1
  done
  return 0
}
# Ends the run's programs (the client and what it started, which Wine starts
# in sessions of their own, carrying its environment), then the desktop when
# this run brought it up and no other program is on it.
end_own() {
  local i pid pids others=""
  for ((i = 0; i < 100; i++)); do
    pids=$(marked "GPS_RUN_CLIENT=$run_mark")
    [ -n "$pids" ] || break
    kill -KILL $pids 2>/dev/null || true
    sleep 0.1
  done
  [ -n "$started_desktop" ] || return 0
  for pid in $(on_desktop); do
    grep -qzxF "GPS_RUN_DESKTOP=$run_mark" "/proc/$pid/environ" 2>/dev/null || others+=" $pid"
  done
  if [ -z "$others" ]; then
    "$BUILD/wine-stop" shared
  else
    echo "run.sh: the build's Wine desktop stays up for the other programs on it ($BUILD/wine-stop ends it)" >&2
  fi
}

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
  local stage=(gps_sim_terminal.py)
  # The shell's run: the video simulator with the same GPS stream, video
  # device codes of the Dahua platform and two named channels of vehicle 1.
  [ "$mode" = shell ] && stage=(gps_sim_video.py --stream --video-devices "$video" --video-prefix 20
                                --channel-name 1:1:Front --channel-name 1:2:Cabin)
  # the password through the environment: a command line is readable by every process
  GPS_SIM_PASSWORD=$password python3 "$ROOT/tools/${stage[0]}" "${stage[@]:1}" --port "${1:-0}" \
    --departments "$departments" --vehicles "$vehicles" --rate "$rate" --user "$user" --log "$simlog" &
  echo $! >"$simpid"
  if ! wait_for_line "$simlog" '^LISTEN' 15; then
    echo "the simulator did not start listening (see $simlog)" >&2
    return 1
  fi
  port=$(awk '/^LISTEN/ { print $2; exit }' "$simlog")
}

stop_sim() {
  [ -s "$simpid" ] && kill "$(cat "$simpid")" 2>/dev/null || true
  rm -f "$simpid"
}

# ---------------------------------------------------------------------------
# The console demo of the server link.
console_demo() {
  : >"$BUILD_LOG"
  logged "$BUILD_LOG" "$ROOT/scripts/build.sh" --target LinkDemo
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
    end_own
  }
  trap cleanup EXIT
  desktop_up
  start_sim
  local seconds=${DEMO_SECONDS:-25}
  if [ "${DEMO_RESTART:-0}" = 1 ]; then
    seconds=${DEMO_SECONDS:-120}
    restart_sim &
    restarter=$!
  fi
  cd "$BUILD/bin"
  GPS_RUN_CLIENT=$run_mark LINKDEMO_PASSWORD=$password "$BUILD/wine-run" LinkDemo.exe 127.0.0.1 "$port" "$user" - "$seconds" | tee "$out"
}

if [ "$mode" = console ]; then
  console_demo
  exit 0
fi

# ---------------------------------------------------------------------------
# The shell.
: >"$BUILD_LOG"
logged "$BUILD_LOG" "$ROOT/scripts/build.sh" --target VantrelProgram

# A program folder of its own, copied from the one the build lays out
# (build/install: the program, its libraries, the video plug-in and its
# vendor SDK libraries, the resource folders and the home page).
inst=$BUILD/run-shell
rm -rf "$inst"
mkdir -p "$inst"
(cd "$BUILD/install" && find . -type d) | while read -r d; do mkdir -p "$inst/$d"; done
(cd "$BUILD/install" && find . -type f) | while read -r f; do
  case "$f" in
    *.dll|*.exe) ln "$BUILD/install/$f" "$inst/$f" 2>/dev/null || cp "$BUILD/install/$f" "$inst/$f" ;;
    *) cp "$BUILD/install/$f" "$inst/$f" ;;
  esac
done
# The Dahua platform's stand-in: the devices of the simulator's video vehicles,
# all on line (codes "20" and the vehicle's five-digit number).
codes=() group=""
for ((n = 1; n <= video && n <= vehicles; n++)); do
  codes+=("$(printf '20%05d' "$n"):1")
  group+=$(printf '<Device name="20%05d" id="%d"/>' "$n" $((1000000 + n)))
done
printf '<?xml version="1.0" encoding="UTF-8"?><Organization><Department coding="001" name="Fleet"/><Devices>%s</Devices></Organization>\n' "$group" \
  >"$inst/VideoDependsDLL/DH/dgroup.xml"
printf '[values]\ndevices=%s\n' "$(IFS=,; echo "${codes[*]}")" >"$inst/VideoDependsDLL/DH/sim.ini"
home_url=http://vantrel.home/index.html
home_re=$(printf '%s' "$home_url" | sed 's/[].[\*^$/]/\\&/g')   # as a sed pattern
python3 "$ROOT/tools/seed_db.py" "$inst/DB/Ternwick.db" "$home_url"

private=$(mktemp -d)   # the home page's copy with the login values: readable by us only
chmod 700 "$private"
winpath() { echo "Z:${1//\//\\}"; }

cleanup() {
  stop_sim
  if [ -n "${shooter:-}" ]; then kill "$shooter" 2>/dev/null || true; fi
  end_own
  rm -rf "$private"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_sim
open_module=false
[ "$open_video" = 1 ] && open_module=true
# The login values go into the home page's own document, not into a script
# of their own that a page of any origin could include.
login="var vantrelAutoLogin = {\"username\": \"$user\", \"password\": \"$password\", \"ip\": \"127.0.0.1\", \"port\": \"$port\", \"openModule\": $open_module};"
VANTREL_LOGIN=$login python3 "$ROOT/tools/login_page.py" "$inst/Home/index.html" "$private/index.html"
cat >"$private/pagemap.txt" <<EOF
http://vantrel.home/ = $(winpath "$inst/Home")
http://vantrel.home/index.html = $(winpath "$private/index.html")
EOF

# The display steps' tools all come from setup.sh; where one is missing all the
# same, its step is left out with a line that says so, and the run goes on.
no_shots="" no_clicks=""
for t in xwd:x11-apps convert:imagemagick; do
  command -v "${t%%:*}" >/dev/null 2>&1 || no_shots+="${no_shots:+, }no ${t%%:*} (Debian package ${t#*:})"
done
python3 -c 'import ctypes; ctypes.CDLL("libX11.so.6"); ctypes.CDLL("libXtst.so.6")' 2>/dev/null ||
  no_clicks="no libX11 or libXtst (Debian packages libx11-6, libxtst6)"

# The display: the user's, or the private Xvfb that wine-run starts and names.
desktop_up
if [ -z "${DISPLAY:-}" ]; then
  display=$(cat "$BUILD/wine-state/display")
  if [ -z "$shots" ]; then shots=$BUILD/run-screens/$(date -u +%Y%m%dT%H%M%SZ); fi
  mkdir -p "$shots"
  echo "run.sh: the client runs on the Xvfb display $display; screenshots every ${every}s go to $shots"
  [ -z "$no_shots" ] || echo "run.sh: $no_shots: no screenshots" >&2
else
  display=$DISPLAY
  shots=""
  echo "run.sh: the client runs on your display $display"
fi
echo "run.sh: simulator on 127.0.0.1:$port ($vehicles vehicles in $departments departments, $video with video, $rate packs/s), user $user"

(cd "$inst" && unset VENDOR_SIM_DIR && GPS_RUN_CLIENT=$run_mark DISPLAY=$display CEF_PAGE_MAP=$(winpath "$private/pagemap.txt") "$BUILD/wine-run" Vantrel.exe --log-severity=info \
   >"$BUILD/run-shell.log" 2>&1) &
client=$!

# Mouse clicks on the private display through the X server's test extension.
xtool() {   # click x y count
  python3 "$ROOT/tools/xclick.py" "$display" "$@"
}

snap() {   # name
  local f="$shots/$1.png"
  [ -z "$no_shots" ] || return 0
  if timeout 30 sh -c "xwd -root -silent -display '$display' | convert xwd:- '$f'" 2>/dev/null; then
    echo "screenshot: $f"
  fi
}

# The video tab, on the private display: once the plug-in's tree is loaded
# and drawn, the first vehicle row it shows is expanded and the vehicle's first
# channel (the row below it) double-clicked, which opens it live in the first
# pane. The plug-in writes where that row lies on the screen to its log.
video_step=0
video_waits=0
vehicle_row() {   # prints "x y width height expand-x expand-y" of the latest line
  cat "$inst"/Log/Quillon_*.log 2>/dev/null | tr -d '\r' |
    sed -n 's/.*first vehicle row shown: screen \(-\{0,1\}[0-9]*\) \(-\{0,1\}[0-9]*\), size \([0-9]*\) \([0-9]*\), expand \(-\{0,1\}[0-9]*\) \(-\{0,1\}[0-9]*\).*/\1 \2 \3 \4 \5 \6/p' |
    tail -n 1
}
video_tab() {
  local row x y w h ex ey
  [ "$open_video" = 1 ] && [ -n "$shots" ] || return 0
  case $video_step in
    0)
      cat "$inst"/Log/Quillon_*.log 2>/dev/null | grep -aq 'CUI_BusTree::LoadTree End' || return 0
      echo "video: the plug-in's tree is loaded"
      video_step=1 ;;
    1)
      row=$(vehicle_row)
      if [ -z "$row" ]; then
        if cat "$inst"/Log/Quillon_*.log 2>/dev/null | grep -aq 'CUI_BusTree: no vehicle row shown' ||
           [ $((video_waits += 1)) -gt 12 ]; then
          echo "video: the tree shows no vehicle row: no clicks"
          video_step=9
        fi
        return 0
      fi
      snap video-tree
      if [ -n "$no_clicks" ]; then
        echo "video: $no_clicks: no clicks"
        video_step=9
        return 0
      fi
      read -r x y w h ex ey <<<"$row"
      xtool click "$ex" "$ey" 1 && echo "video: expanding the first vehicle"
      video_step=2 ;;
    2)
      snap video-channels
      read -r x y w h ex ey <<<"$(vehicle_row)"
      xtool click $((x + w / 2)) $((y + h + h / 2)) 2 && echo "video: double-clicking its first channel"
      video_step=3 ;;
    3)
      if grep -q '^PLAY_OpenStream' "$inst/VideoDependsDLL/DH/calls.log" 2>/dev/null; then
        echo "video: the channel is live"
        video_step=4
      fi ;;
    4)
      snap video-live
      video_step=9 ;;
  esac
}

# Screenshots and the page's counts, until the time is up or the client ends.
start=$(date +%s)
shot=0
seen=0
while kill -0 "$client" 2>/dev/null; do
  if [ -f "$inst/debug.log" ]; then
    total=$(wc -l <"$inst/debug.log")
    if [ "$total" -gt "$seen" ]; then
      # every change of state, and the latest counts: only the lines the
      # browser attributes to the home page's own main frame (a frame of
      # another site inside it writes "[child frame ...]", whatever it says)
      tail -n +$((seen + 1)) "$inst/debug.log" | head -n $((total - seen)) |
        sed -n "s/^\[[0-9\/:]*\] CONSOLE([0-9]*) \[main frame $home_re\] \"\(.*\)\", source: .*/page: \1/p" |
        awk '/^page: status: / { last = $0; next } /^page: state: / { print } END { if (last) print last }' || true
      seen=$total
    fi
  fi
  if [ -n "$shots" ]; then
    shot=$((shot + 1))
    snap "$(printf 'shot-%04d' "$shot")"
  fi
  video_tab
  if [ "$run_seconds" -gt 0 ] && [ $(($(date +%s) - start)) -ge "$run_seconds" ]; then break; fi
  sleep "$every"
done
if ! kill -0 "$client" 2>/dev/null; then
  echo "run.sh: the client ended (see $BUILD/run-shell.log and $inst/Log)" >&2
fi
