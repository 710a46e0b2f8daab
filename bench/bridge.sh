#!/usr/bin/env bash
# Bridge round trips in the real shell under Xvfb, beside the bare transport floor.
set -euo pipefail
build="${1:-shell/build}"
cmake --build "$build" --target bridge_bench >/dev/null
WEBKIT_DISABLE_DMABUF_RENDERER=1 xvfb-run -a "$build/bridge_bench"
