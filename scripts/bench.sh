#!/bin/bash
# Runs every benchmark under Wine and prints its figures.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build}
"$ROOT/scripts/build.sh" >/dev/null
for b in "$BUILD"/bin/bench_*.exe; do
  [ -e "$b" ] || continue
  echo "== $(basename "$b")"
  (cd "$BUILD/bin" && "$BUILD/wine-run" "$b" "$@")
done
