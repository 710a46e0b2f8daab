#!/usr/bin/env bash
# Bridge round trips in the real shell under Xvfb, beside the bare transport floor.
set -euo pipefail
build="${1:-shell/build}"
cmake --build "$build" --target bridge_bench >/dev/null
"$(dirname "$0")/../scripts/xvfb-test.sh" "$build/bridge_bench"
