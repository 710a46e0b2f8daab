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
for name in "${names[@]}"; do
  corpus="shell/fuzz/corpus/$name"
  fresh="$(mktemp -d)"
  mkdir -p "$corpus"
  echo "== fuzz $name: $runs runs"
  "$build/${name}_fuzz" -runs="$runs" -print_final_stats=1 "$fresh" "$corpus"
  "$build/${name}_fuzz" -merge=1 "$corpus" "$fresh" 2>&1 | grep -E "MERGE-OUTER: [0-9]+ new files" || true
  rm -rf "$fresh"
done
