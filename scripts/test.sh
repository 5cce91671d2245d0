#!/bin/bash
# Installs what is needed, builds everything, runs the native fuzz targets
# briefly, then every test under Wine; the output ends with CTest's summary.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build}
JOBS=${JOBS:-$(nproc)}

"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"

set +e
"$ROOT/scripts/fuzz.sh" --smoke
fuzz_rc=$?
set -e

trap '"$BUILD/wine-stop"' EXIT
# Prefix, display and persistent wineserver come up once, outside ctest's pipes.
"$BUILD/wine-run" cmd /c exit 0 >/dev/null 2>&1 || true
start=$(date +%s)
set +e
ctest --test-dir "$BUILD" -j "$JOBS" --output-on-failure --timeout 600 "$@"
rc=$?
set -e
[ "$fuzz_rc" = 0 ] || echo "fuzz targets failed (exit $fuzz_rc)"
echo "ctest wall time: $(( $(date +%s) - start )) s on $JOBS jobs"
[ "$rc" = 0 ] && exit "$fuzz_rc"
exit "$rc"
