#!/usr/bin/env bash
# Runs every suite: shell units and window tests (ctest, the latter under Xvfb), page units
# (Vitest) and browser tests (Playwright + Chromium). Exits non-zero when any suite fails.
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-shell/build}"
status=0

run() {
  local name="$1"; shift
  echo "== $name"
  if ! "$@"; then
    echo "== $name: FAILED"
    status=1
  fi
}

run "shell (ctest)" ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300
run "page units (vitest)" npx vitest run
if [ -f vitest.browser.config.ts ]; then
  run "browser tests (playwright)" npx vitest run -c vitest.browser.config.ts
  # The same bridge contract against the real shell.
  run "bridge contract (real shell)" env BRIDGE_TARGET=shell SHELL_BUILD_DIR="$(cd "$build" && pwd)" \
    npx vitest run -c vitest.browser.config.ts tests/browser/bridgeContract.test.ts
fi
exit $status
