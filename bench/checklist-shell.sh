#!/usr/bin/env bash
# The check list with 5 000 items in the real shell: bench/checklist-shell.page.ts through the page
# shell, in the end-to-end suite's namespace and display (scripts/e2e.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
E2E_CONFIG=bench/page.config.ts scripts/e2e.sh "${1:-shell/build}" bench/checklist-shell.page.ts --reporter=verbose --silent=false
