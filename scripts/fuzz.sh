#!/usr/bin/env bash
# Builds every fuzz target (shell/fuzz/<name>_fuzz.cc) with clang-14 and libFuzzer plus the
# address and undefined-behaviour sanitizers in shell/build-fuzz, runs each for FUZZ_RUNS
# runs (default 1000000) and merges the inputs that found new paths into
# shell/fuzz/corpus/<name>/.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${FUZZ_RUNS:-1000000}"
build=shell/build-fuzz
if ! command -v clang++-14 >/dev/null 2>&1; then
  env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang-14 >/dev/null
fi
CC=clang-14 CXX=clang++-14 cmake -S shell -B "$build" -DTOVEMARK_FUZZ=ON >/dev/null
names=()
for f in shell/fuzz/*_fuzz.cc; do names+=("$(basename "$f" _fuzz.cc)"); done
cmake --build "$build" -j"${JOBS:-4}" --target "${names[@]/%/_fuzz}" >/dev/null
# Every target runs even when one fails; a failing input is kept as $build/crash-<name>-*.
failed=()
for name in "${names[@]}"; do
  corpus="shell/fuzz/corpus/$name"
  fresh="$(mktemp -d)"
  mkdir -p "$corpus"
  echo "== fuzz $name: $runs runs"
  if ! "$build/${name}_fuzz" -runs="$runs" -print_final_stats=1 -artifact_prefix="$build/crash-$name-" \
    "$fresh" "$corpus"; then
    failed+=("$name")
  fi
  "$build/${name}_fuzz" -merge=1 -artifact_prefix="$build/crash-$name-" "$corpus" "$fresh" 2>&1 | grep -E "MERGE-OUTER: [0-9]+ new files" || true
  rm -rf "$fresh"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that failed: ${failed[*]} (inputs in $build/crash-<name>-*)" >&2
  exit 1
fi
