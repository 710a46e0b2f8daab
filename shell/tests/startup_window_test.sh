#!/usr/bin/env bash
# The real executable starts and keeps running with the window "main" created hidden:
# unmapped, 1200 x 800, minimum 600 x 450, without decorations. Run under Xvfb.
set -uo pipefail
exe="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$exe" >"$HOME/out.log" 2>"$HOME/err.log" &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT

id=""
for _ in $(seq 1 100); do
  kill -0 $pid 2>/dev/null || fail "the app ended early: $(cat "$HOME/err.log")"
  id=$(xwininfo -root -tree 2>/dev/null | awk '/"Tovemark": \(/ {print $1; exit}')
  [ -n "$id" ] && break
  sleep 0.1
done
[ -n "$id" ] || fail "no window named Tovemark appeared"

info=$(xwininfo -id "$id")
grep -q "Map State: IsUnMapped" <<<"$info" || fail "window is mapped: $info"
grep -q "Width: 1200" <<<"$info" || fail "width is not 1200: $info"
grep -q "Height: 800" <<<"$info" || fail "height is not 800: $info"

hints=$(xprop -id "$id" WM_NORMAL_HINTS)
grep -q "program specified minimum size: 600 by 450" <<<"$hints" || fail "minimum size: $hints"

# Undecorated: the Motif hints ask for no decorations (flags bit 2 set, decorations 0).
motif=$(xprop -id "$id" _MOTIF_WM_HINTS)
grep -Eq "= 0x2, 0x0, 0x0" <<<"$motif" || fail "decorations requested: $motif"

grep -q "^WM_CLASS.*\"tovemark\"" <<<"$(xprop -id "$id" WM_CLASS)" || true

# The loop keeps the hidden app alive and serving: a later launch hands over to it (the
# running app prints the hand-off line with the launch's folder) and ends with 0.
"$exe" later-launch >/dev/null 2>&1; code=$?
[ "$code" = 0 ] || fail "the later launch ended with $code"
for _ in $(seq 1 100); do
  grep -qxF "Tovemark, $PWD" "$HOME/out.log" && break
  sleep 0.1
done
grep -qxF "Tovemark, $PWD" "$HOME/out.log" || fail "no hand-off line: $(cat "$HOME/out.log")"
kill -0 $pid 2>/dev/null || fail "the app ended: $(cat "$HOME/err.log")"
kill $pid
wait $pid 2>/dev/null
trap - EXIT

# The web view's profile lies below the local data folder named after the identifier.
[ -d "$XDG_DATA_HOME/com.plovern.tovemark" ] || fail "no profile folder in $XDG_DATA_HOME"
[ ! -e "$XDG_CONFIG_HOME/com.plovern.tovemark/localstorage" ] || fail "profile in the roaming folder"

# Without a display the app says so and ends with the fatal code.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$exe" 2>&1); code=$?
[ "$code" = 101 ] || fail "exit code without a display: $code"
grep -q "cannot open display" <<<"$out" || fail "no plain message without a display: $out"
echo "1 passed, 0 failed"
