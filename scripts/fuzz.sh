#!/bin/bash
# Builds the decoders of outside bytes natively with clang, sanitizers and
# libFuzzer (fuzz/), and runs each target briefly (--smoke) or longer.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
[ -f "$ROOT/fuzz/CMakeLists.txt" ] || exit 0
secs=60; [ "${1:-}" = --smoke ] && secs=10
CC=clang CXX=clang++ cmake -S "$ROOT/fuzz" -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}"
for t in "$BUILD"/fuzz_*; do
  [ -x "$t" ] || continue
  name=$(basename "$t")
  corpus="$ROOT/fuzz/corpus/${name#fuzz_}"; mkdir -p "$BUILD/corpus-$name"
  echo "== $name (${secs}s)"
  "$t" -max_total_time="$secs" -print_final_stats=0 "$BUILD/corpus-$name" $( [ -d "$corpus" ] && echo "$corpus" ) 2>&1 | tail -2
done
