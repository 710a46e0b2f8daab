#!/usr/bin/env bash
# Runs the window tests under a private Xvfb display with the openbox window manager
# (maximize, minimize, activation and size limits need one).
set -uo pipefail
tests="$1"; shift
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash -c '
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.05; done
  "$0" "$@"; status=$?
  kill $wm 2>/dev/null
  exit $status' "$tests" "$@"
