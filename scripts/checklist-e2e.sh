#!/usr/bin/env bash
# The check list in the real program: builds the page against the stand-in service's fixed
# port, a shell that compiles that page in (shell/build-e2e), and runs tests/shell/checklist.e2e.ts
# under its own Xvfb display. Screenshots land in test-artefacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-4}"
page="$(pwd)/shell/build-e2e/page"
VITE_SERVICE_BASE_URL=http://127.0.0.1:18999 npx vite build --logLevel error --outDir "$page" --emptyOutDir
cmake -S shell -B shell/build-e2e -DTOVEMARK_PAGE_DIR="$page" >/dev/null
cmake --build shell/build-e2e -j"$jobs" --target tovemark 2>&1 | grep -Ev '^\[ *[0-9]+%\] (Building|Linking|Built)' || true
E2E_SHELL="$(pwd)/shell/build-e2e/tovemark" npx vitest run -c tests/shell/e2e.config.ts
