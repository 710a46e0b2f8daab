#!/usr/bin/env bash
# Shows the app at work without an account: the stand-in service with sample lists on
# 127.0.0.1, the product's shell with the page built against it (into the build folder, never
# dist/), signed in through a second launch with a sign-in link as the browser would hand it
# over. The app keeps its data in a home of its own for this run; the service stops with the app.
# Usage: scripts/demo.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/test-page.sh
build="${1:-shell/build}"
if [ -z "${DISPLAY:-}" ]; then
  echo "No display: DISPLAY is unset. Under a virtual display: xvfb-run -a make demo" >&2
  exit 1
fi

build_test_page "$build"
cmake -S shell -B "$build" >/dev/null
quiet_build cmake --build "$build" -j"${JOBS:-$(nproc)}" --target tovemark_e2e -- --no-print-directory
exe="$(cd "$build" && pwd)/tovemark_e2e"

home="$(mktemp -d)"
service_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

node scripts/demo-service.mjs "$TEST_PAGE_PORT" >"$home/service.log" 2>&1 &
service_pid=$!
until grep -q '^ready ' "$home/service.log"; do
  kill -0 "$service_pid" 2>/dev/null || { cat "$home/service.log" >&2; exit 1; }
  sleep 0.1
done
code="$(sed -n 's/^ready //p' "$home/service.log")"
echo "demo: stand-in service on 127.0.0.1:$TEST_PAGE_PORT"

"$exe" &
app_pid=$!
# The sign-in page shows the window once it listens for sign-in links.
for _ in $(seq 1 600); do
  xdotool search --all --onlyvisible --pid "$app_pid" --name '^Tovemark$' >/dev/null 2>&1 && break
  kill -0 "$app_pid" 2>/dev/null || { echo "demo: the app ended before it showed its window" >&2; exit 1; }
  sleep 0.1
done
"$exe" "tovemark://auth?code=$code"
echo "demo: signed in; close the window to end the demo"
wait "$app_pid" || true
app_pid=""
