#!/usr/bin/env bash
# Runs one command under a fresh virtual X display (with openbox as window manager when
# WITH_WM=1), in a throw-away home so tests never touch the user's data.
set -euo pipefail
if ! command -v xvfb-run >/dev/null; then
  echo "xvfb-run is missing: run scripts/install-deps.sh" >&2
  exit 1
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1 GDK_BACKEND=x11
inner='set -e; if [ "${WITH_WM:-0}" = 1 ]; then openbox >/dev/null 2>&1 & sleep 0.5; fi; exec "$@"'
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash -c "$inner" xvfb-test "$@"
