#!/usr/bin/env bash
# Runs one command under its own virtual X display (with openbox as window manager when
# WITH_WM=1), in a throw-away home so tests never touch the user's data. The server picks
# a free display itself, so any number of these can run side by side.
set -uo pipefail
if ! command -v Xvfb >/dev/null; then
  echo "Xvfb is missing: run scripts/install-deps.sh" >&2
  exit 1
fi
home=$(mktemp -d)
xvfb_pid=""
wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$home/display" 2>"$home/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$home/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb failed to start:" >&2; cat "$home/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
[ -s "$home/display" ] || { echo "Xvfb did not report a display" >&2; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$home/display")"

export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1 GDK_BACKEND=x11

if [ "${WITH_WM:-0}" = 1 ]; then
  openbox >/dev/null 2>&1 &
  wm_pid=$!
  sleep 0.5
fi
"$@"
