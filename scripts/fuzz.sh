#!/usr/bin/env bash
# Builds every fuzz target (shell/fuzz/<name>_fuzz.cc) with clang-14 and libFuzzer, ASan and
# UBSan in shell/build-fuzz, runs each for FUZZ_RUNS runs (default 1000000) from its corpus
# and merges the new inputs that widen coverage into shell/fuzz/corpus/<name>/.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${FUZZ_RUNS:-1000000}"
build=shell/build-fuzz
CC=clang-14 CXX=clang++-14 cmake -S shell -B "$build" -DTOVEMARK_FUZZ=ON >/dev/null
targets=()
for src in shell/fuzz/*_fuzz.cc; do targets+=("$(basename "$src" .cc)"); done
cmake --build "$build" -j"${JOBS:-4}" --target "${targets[@]}" 2>&1 |
  grep -Ev '^\[ *[0-9]+%\] (Building|Linking|Built)' || true
for target in "${targets[@]}"; do
  [ -x "$build/$target" ] || { echo "fuzz: $target did not build" >&2; exit 1; }
done
for target in "${targets[@]}"; do
  name="${target%_fuzz}"
  corpus="shell/fuzz/corpus/$name"
  found="$(mktemp -d)"
  mkdir -p "$corpus"
  echo "== fuzz $name ($runs runs)"
  "$build/$target" -runs="$runs" -max_len=4096 -print_final_stats=1 "$found" "$corpus"
  "$build/$target" -merge=1 "$corpus" "$found" 2>&1 | tail -1
  rm -rf "$found"
done
