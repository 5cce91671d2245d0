#!/bin/bash
# Installs what is needed, builds everything, runs the native fuzz targets
# briefly, then every test under Wine, among them each benchmark once in its
# short run (bench_*_short: small sizes, figures printed and not judged; it
# fails only when no figure comes; scripts/bench.sh is the full run); the
# output ends with CTest's summary, the compile cache's hit rate for this
# build and the wall time.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build}
JOBS=${JOBS:-$(nproc)}
# Tests at once: two more than cores. The four desktops' chains (the program's
# runs, each strike watched a minute) mostly wait on the program: on 2 cores
# under qemu each used a third to a half of a core, the strikes took 444 s
# beside three others against about 390 s beside one, and 2 jobs left the
# cores idle between them.
TEST_JOBS=${TEST_JOBS:-$((JOBS + 2))}

"$ROOT/scripts/setup.sh"
ccache_stats() { ccache --print-stats 2>/dev/null | awk '
  $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { h += $2 }
  $1 == "cache_miss" { m += $2 } END { print h + 0, m + 0 }'; }
read -r hits0 miss0 < <(ccache_stats)
"$ROOT/scripts/build.sh"
read -r hits1 miss1 < <(ccache_stats)

trap '"$BUILD/wine-stop"' EXIT
# The tests get the build's own X server, never one this shell happens to point at.
unset DISPLAY
# Prefix, display and persistent wineserver come up once, outside ctest's
# pipes, after ending what an earlier run may have left (a server with its
# hung test processes). A new prefix takes a minute or more under emulation,
# listing the test programs another: both run beside the fuzz targets (the
# listing's failures are left to the run, which lists again what is missing).
"$BUILD/wine-stop"
export CTEST_PARALLEL_LEVEL="$JOBS"   # also the number of programs listed at once
# What a run that made a prefix said (wine-run makes a failed one again
# once) is kept beside the build.
wine_up() {
  "$BUILD/wine-run" cmd /c exit 0 </dev/null >/dev/null 2>"$BUILD/wine-up${GPS_WINE_DESKTOP:+-$GPS_WINE_DESKTOP}.log"
}
{ wine_up && { ctest --test-dir "$BUILD" -N || true; }; } </dev/null >/dev/null &
wine_up=$!
# The other desktops copy the shared prefix once it is made (wine-run): they
# start once its run holds the shared lock, so they wait for it.
while [ ! -s "$BUILD/wine-state/lock.owner" ] && [ ! -f "$BUILD/wineprefix/.ready" ] \
      && kill -0 "$wine_up" 2>/dev/null; do sleep 0.1; done
# the two desktops of the tests that need a screen to themselves and the two
# of the whole-program runs that go beside them (ctest hands them out)
desktops_up=()
for desktop in solo-1 solo-2 programs-1 programs-2; do
  GPS_WINE_DESKTOP=$desktop wine_up &
  desktops_up+=($!)
done

set +e
"$ROOT/scripts/fuzz.sh" --smoke
fuzz_rc=$?
wait "$wine_up"
wine_rc=$?
for pid in "${desktops_up[@]}"; do wait "$pid" || wine_rc=$?; done
set -e
# When Wine cannot start, say so once instead of in every test.
if [ "$wine_rc" != 0 ]; then
  [ "$fuzz_rc" = 0 ] || echo "fuzz targets failed (exit $fuzz_rc)"
  echo "Wine does not start (exit $wine_rc; logs in $BUILD/wine-state*/ and $BUILD/wine-up*.log)" >&2
  exit 1
fi
start=$(date +%s)
set +e
ctest --test-dir "$BUILD" -j "$TEST_JOBS" --output-on-failure --timeout 900 "$@"
rc=$?
set -e
[ "$fuzz_rc" = 0 ] || echo "fuzz targets failed (exit $fuzz_rc)"
hits=$((hits1 - hits0)); miss=$((miss1 - miss0)); total=$((hits + miss))
echo "compile cache: $hits hits of $total compilations$([ $total -gt 0 ] && echo " ($((100 * hits / total))%)")"
echo "ctest wall time: $(( $(date +%s) - start )) s on $TEST_JOBS jobs"
[ "$rc" = 0 ] && exit "$fuzz_rc"
exit "$rc"
