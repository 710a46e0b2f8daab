#!/usr/bin/env bash
# Runs every benchmark under bench/ and prints its figures.
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-shell/build}"
for b in bench/*.sh; do [ -e "$b" ] && bash "$b" "$build"; done
for b in bench/*.bench.ts; do [ -e "$b" ] && npx vitest bench --run "$b"; done
true
