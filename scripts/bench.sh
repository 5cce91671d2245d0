#!/bin/bash
# Runs every benchmark under Wine, then prints one table: each measured path,
# its baseline measured in the same run, the ratio and the target. The table
# is also written as CSV beside the build (bench-<UTC time>.csv and
# bench-latest.csv) so runs can be compared. Each program's own output goes to
# bench-logs/<program>.log there, the build's to bench-logs/build.log.
#
# A benchmark reports a table row with one line on stdout:
#   TABLE,<path>,<figure>,<unit>,<baseline>,<unit>,<ratio>,<target>
# (figures without commas). Usage: scripts/bench.sh [program-name-filter]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build}
FILTER=${1:-}
. "$ROOT/scripts/logged.sh"
LOGS="$BUILD/bench-logs"
mkdir -p "$LOGS"
: >"$LOGS/build.log"
logged "$LOGS/build.log" "$ROOT/scripts/build.sh"
ROWS=$(mktemp)
trap 'rm -f "$ROWS"' EXIT
for b in "$BUILD"/bin/bench_*.exe; do
  [ -e "$b" ] || continue
  name=$(basename "$b" .exe)
  [ -n "$FILTER" ] && [[ "$name" != *"$FILTER"* ]] && continue
  echo "== $name" >&2
  if ! (cd "$BUILD/bin" && "$BUILD/wine-run" "$b") >"$LOGS/$name.log" 2>&1; then
    echo "   $name failed: see $LOGS/$name.log" >&2
    echo "TABLE,$name,failed,,,,," >>"$ROWS"
    continue
  fi
  grep -a '^TABLE,' "$LOGS/$name.log" | tr -d '\r' >>"$ROWS" || true
done

stamp=$(date -u +%Y%m%dT%H%M%SZ)
csv="$BUILD/bench-$stamp.csv"
{
  echo "path,figure,unit,baseline,baseline unit,ratio,target"
  sed 's/^TABLE,//' "$ROWS"
} >"$csv"
cp "$csv" "$BUILD/bench-latest.csv"

printf '%-58s %14s %-10s %14s %-10s %8s  %s\n' "path" "figure" "" "baseline" "" "ratio" "target"
sed 's/^TABLE,//' "$ROWS" | while IFS=, read -r path fig unit base bunit ratio target; do
  printf '%-58s %14s %-10s %14s %-10s %8s  %s\n' "$path" "$fig" "$unit" "$base" "$bunit" "$ratio" "$target"
done
echo "written: $csv" >&2
