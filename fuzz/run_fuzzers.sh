#!/usr/bin/env bash
# Builds the fuzz targets with clang++ and libFuzzer in BUILD_DIR and runs each one for
# SECONDS from its seed corpus, keeping what it finds under BUILD_DIR/fuzz-run/<target>.
# Fails at the first crash, with the input that caused it saved in that target's crashes/.
# Built with the project's warnings as errors, as every CI build is.
#   bash fuzz/run_fuzzers.sh [BUILD_DIR [SECONDS]]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-20}

CXX=clang++ cmake -S . -B "$build" -DSIFTLIST_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSIFTLIST_WERROR=ON > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
if ! grep -q "^SIFTLIST_HAVE_LIBFUZZER:INTERNAL=1" "$build/CMakeCache.txt"; then
  echo "clang++ cannot build libFuzzer targets here" >&2
  exit 1
fi
cmake --build "$build" -j"$(nproc)" --target fuzz_targets

passed=0
for source in fuzz/*_fuzz.cc; do
  target=$(basename "$source" _fuzz.cc)
  work="$build/fuzz-run/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/crashes"
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$work/crashes/" "$work/corpus" "fuzz/corpus/$target" \
      > "$work/log" 2>&1; then
    echo "fuzz_$target failed; the input is in $work/crashes:" >&2
    tail -n 60 "$work/log" >&2
    echo "fuzz: $passed passed, 1 failed"
    exit 1
  fi
  executions=$(awk '/stat::number_of_executed_units/ {print $2}' "$work/log")
  echo "fuzz_$target: $executions executions in ${seconds} s without a crash"
  passed=$((passed + 1))
done
echo "fuzz: $passed passed, 0 failed"
