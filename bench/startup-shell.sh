#!/usr/bin/env bash
# Start-up signed in and signed out in the real shell: bench/startup-shell.page.ts through the page
# shell, in the end-to-end suite's namespace and display (scripts/e2e.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
E2E_CONFIG=bench/page.config.ts scripts/e2e.sh "${1:-shell/build}" bench/startup-shell.page.ts --reporter=verbose --silent=false
