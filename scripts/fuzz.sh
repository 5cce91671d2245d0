#!/bin/bash
# Builds the decoders of outside bytes natively with clang, sanitizers and
# libFuzzer (fuzz/), and runs every target briefly (--smoke) or longer. A
# failing target does not stop the others; the exit status says whether any
# failed. Crash inputs land in <build>/artifacts/<target>/. The smoke run
# (the test command's) takes each target through its corpus and two seconds
# of new inputs: enough to show a decoder that breaks on them, and the
# targets' seconds go on the CPU the Wine prefixes are made on meanwhile.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
[ -f "$ROOT/fuzz/CMakeLists.txt" ] || exit 0
secs=60; [ "${1:-}" = --smoke ] && secs=2
CC=clang CXX=clang++ cmake -S "$ROOT/fuzz" -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}"
failed=()
for t in "$BUILD"/fuzz_*; do
  [ -x "$t" ] || continue
  name=$(basename "$t")
  target=${name#fuzz_}
  corpus="$ROOT/fuzz/corpus/$target"
  artifacts="$BUILD/artifacts/$target"
  mkdir -p "$BUILD/corpus-$name" "$artifacts"
  # fuzz/<target>.options: extra libFuzzer flags of one target (memory limits)
  opts=()
  if [ -f "$ROOT/fuzz/$target.options" ]; then
    # shellcheck disable=SC2207
    opts=($(grep -v '^#' "$ROOT/fuzz/$target.options" || true))
  fi
  echo "== $name (${secs}s) ${opts[*]}"
  set +e
  "$t" -max_total_time="$secs" -print_final_stats=0 -artifact_prefix="$artifacts/" "${opts[@]}" \
    "$BUILD/corpus-$name" $( [ -d "$corpus" ] && echo "$corpus" ) >"$BUILD/$name.log" 2>&1
  rc=$?
  set -e
  tail -2 "$BUILD/$name.log"
  if [ "$rc" != 0 ]; then
    failed+=("$name")
    echo "!! $name failed (exit $rc): log $BUILD/$name.log, inputs in $artifacts/"
    grep -m5 -E 'ERROR|SUMMARY|out-of-memory' "$BUILD/$name.log" || true
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz targets failed: ${failed[*]}"
  exit 1
fi
