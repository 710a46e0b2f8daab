#!/usr/bin/env bash
# Runs a window test binary under a private Xvfb display with the openbox window manager
# (maximize, minimize, activation and size limits need one), each test in a process of
# its own (one windowing platform per process).
set -uo pipefail
tests="$1"; shift
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash -c '
  tests="$0"
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.05; done
  status=0
  suite=""
  while IFS= read -r line; do
    case "$line" in
      "  "*) "$tests" --gtest_filter="$suite${line#  }" </dev/null || status=1 ;;
      *.) suite="$line" ;;
    esac
  done < <("$tests" --gtest_list_tests "$@")
  kill $wm 2>/dev/null
  exit $status' "$tests" "$@"
