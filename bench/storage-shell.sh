#!/usr/bin/env bash
# Large lists in the real shell: bench/storage.page.ts through the page shell.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/page-shell.sh "${1:-shell/build}" npx vitest run -c bench/page.config.ts bench/storage.page.ts --reporter=verbose --silent=false
