#!/bin/bash
# Installs what is needed, builds everything and runs every test under Wine.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build}
JOBS=${JOBS:-$(nproc)}

"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"

trap '"$BUILD/wine-stop"' EXIT
# Prefix, display and persistent wineserver come up once, outside ctest's pipes.
"$BUILD/wine-run" cmd /c exit 0 >/dev/null 2>&1 || true
start=$(date +%s)
set +e
ctest --test-dir "$BUILD" -j "$JOBS" --output-on-failure --timeout 600 "$@"
rc=$?
set -e
echo "ctest wall time: $(( $(date +%s) - start )) s on $JOBS jobs"
"$ROOT/scripts/fuzz.sh" --smoke
exit $rc
