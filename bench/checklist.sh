#!/usr/bin/env bash
# The check list with 5 000 items in Chromium: first rows, longest task while scrolling, tick.
set -euo pipefail
cd "$(dirname "$0")/.."
npx vitest run -c bench/page.config.ts bench/checklist.page.ts --reporter=verbose --silent=false
