#!/usr/bin/env bash
# Builds the page against a stand-in service on a free loopback port and the page shell that
# compiles it in (shell/tests/bridge/page_shell.cc), then runs the given command with
# PAGE_SHELL (the executable) and PAGE_SHELL_PORT (the port the page calls) set.
# Usage: scripts/page-shell.sh <build dir> <command...>
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:?build dir}" && pwd)"
shift
port="$(node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })')"
page="$build/e2e-page"
VITE_SERVICE_BASE_URL="http://127.0.0.1:$port" npx vite build --logLevel error --outDir "$page" --emptyOutDir
cmake -S shell -B "$build" -DTOVEMARK_E2E_PAGE_DIR="$page" >/dev/null
if ! log="$(cmake --build "$build" -j"${JOBS:-3}" --target page_shell 2>&1)"; then
  echo "$log" | grep -Ev '^\[ *[0-9]+%\]' >&2
  exit 1
fi
PAGE_SHELL="$build/page_shell" PAGE_SHELL_PORT="$port" "$@"
