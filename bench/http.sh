#!/usr/bin/env bash
# A 1 MiB fetch through the shell's fetch commands beside libcurl's own time, against a loopback
# HTTPS server on port 443 in a network namespace of its own.
set -euo pipefail
build="${1:-shell/build}"
cmake --build "$build" --target http_bench >/dev/null
"$(dirname "$0")/../scripts/netns-run.sh" "$build/http_bench"
