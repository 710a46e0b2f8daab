#!/usr/bin/env bash
# The product end to end: the page built against the stand-in service into the build folder
# (never into dist/), the two programs that compile it in (tovemark_e2e, the product's shell,
# and page_shell, which also runs functions its driver sends in the page), and the suite
# shell/tests/e2e driving them, all in one network namespace with only a loopback interface
# (no request can leave the machine) under one Xvfb + openbox. Screenshots of each step land
# in test-artefacts/e2e/. E2E_CONFIG names another Vitest configuration to run the same way
# (the benchmarks of the real page). E2E_PAGE_BUILT=1 says the page is built already (make test
# builds it once for the browser tests and this run).
# Usage: scripts/e2e.sh [build dir] [vitest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/test-page.sh
build="$(cd "${1:-shell/build}" && pwd)"
shift || true
port=$TEST_PAGE_PORT
[ "${E2E_PAGE_BUILT:-0}" = 1 ] || build_test_page "$build"
cmake -S shell -B "$build" >/dev/null
if ! log="$(cmake --build "$build" -j"${JOBS:-3}" --target tovemark_e2e page_shell 2>&1)"; then
  echo "$log" | grep -Ev '^\[ *[0-9]+%\] (Building|Linking|Built)|^Embedding' >&2
  exit 1
fi
export E2E_SHELL="$build/tovemark_e2e" E2E_PAGE_SHELL="$build/page_shell" E2E_SERVICE_PORT="$port"
export TEST_ARTEFACTS="${TEST_ARTEFACTS:-$(pwd)/test-artefacts}/e2e"
# The web view counts itself online only with a default route: one through the loopback
# interface, so the page syncs while nothing can leave the namespace.
WITH_WM=1 scripts/netns-run.sh sh -c 'ip route add default dev lo && exec "$@"' sh \
  scripts/xvfb-test.sh npx vitest run -c "${E2E_CONFIG:-shell/tests/e2e/vitest.config.ts}" "$@"
