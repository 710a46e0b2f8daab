#!/usr/bin/env bash
# Runs every benchmark under bench/ (its *.sh and *.bench.ts files); each appends one JSON line
# per figure to $BENCH_FIGURES (bench/figures.ts). Prints one table of all figures beside their
# baselines and aims; a benchmark's own output is shown only when it fails.
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-shell/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export BENCH_FIGURES="$work/figures.jsonl"
: >"$BENCH_FIGURES"
status=0
one() {
  local name="$1"; shift
  echo "bench: $name" >&2
  if ! "$@" >"$work/out" 2>&1; then
    echo "bench: $name FAILED" >&2
    cat "$work/out" >&2
    status=1
  fi
}
for b in bench/*.sh; do [ -e "$b" ] && one "$b" bash "$b" "$build"; done
for b in bench/*.bench.ts; do [ -e "$b" ] && one "$b" npx vitest bench --run "$b"; done
node scripts/bench-table.mjs "$BENCH_FIGURES" || status=1
exit $status
