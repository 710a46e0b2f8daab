#!/usr/bin/env bash
# Starts the app; says plainly what is missing when there is no display.
set -euo pipefail
exe="$1"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: DISPLAY and WAYLAND_DISPLAY are unset." >&2
  echo "Start the app from a desktop session, or under a virtual display:" >&2
  echo "  xvfb-run -a $exe" >&2
  exit 1
fi
exec "$exe"
