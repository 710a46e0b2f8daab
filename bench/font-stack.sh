#!/usr/bin/env bash
# What font matching costs the web view when text first shows, the floor under the first paint of
# the window and under the wait before the page is handed the items' answer (window-startup.sh,
# checklist-shell.sh): a bare WebKitGTK window (bench/font_stack.c) adds a title and 40 lines of
# text, in a new web process each run, with the UI library's default font stack, with the page's
# font stack, and with the one family that fontconfig matches for sans-serif here (the floor).
# Time from adding the text to its layout, and to the next frame. Diagnostics, no aim.
# Usage: bench/font-stack.sh   (runs itself under Xvfb when no display)
set -uo pipefail
cd "$(dirname "$0")/.."
source bench/lib/figure.sh
runs="${BENCH_RUNS:-5}"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$@"
fi

work="$(mktemp -d /tmp/font-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
exe="$work/font_stack"
gcc -O2 -o "$exe" bench/font_stack.c $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1) ||
  { echo "font-stack: cannot build the bare window" >&2; exit 1; }

library=$(node -e "console.log(require('antd/lib/theme/themes/seed').default.fontFamily.replace(/\s+/g, ' '))")
# The page's stack, as its theme sets it.
page=$(node -e "
  const s = require('fs').readFileSync('src/ui/theme.ts', 'utf8');
  const m = s.match(/export const uiFontFamily =([^;]*);/);
  if (!m) process.exit(1);
  console.log(m[1].match(/\"[^\"]*\"/g).map((p) => JSON.parse(p)).join(''));
") || page="$library"
installed="'$(fc-match -f '%{family[0]}' sans-serif)'"

median() { sort -n | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]}'; }

declare -A layout frame
names=(library page installed)
for i in $(seq "$runs"); do
  for n in "${names[@]}"; do
    r=$(timeout 30 "$exe" "${!n}" 2>/dev/null) || continue
    layout[$n]+="${r%% *}"$'\n' frame[$n]+="${r##* }"$'\n'
  done
done
for n in "${names[@]}"; do
  [ -n "${layout[$n]:-}" ] || { echo "font-stack: no run of the $n stack finished" >&2; exit 1; }
done
m() { printf '%s' "$1" | grep . | median; }
floor="the same text in $installed alone"
figure "web view fonts: first text laid out, the UI library's default stack (median of $runs)" ms \
  "$(m "${layout[library]}")" "$(m "${layout[installed]}")" "$floor" null
figure "web view fonts: first text laid out, the page's stack (median of $runs)" ms \
  "$(m "${layout[page]}")" "$(m "${layout[installed]}")" "$floor" null
figure "web view fonts: first text to the next frame, the UI library's default stack (median of $runs)" ms \
  "$(m "${frame[library]}")" "$(m "${frame[installed]}")" "$floor" null
figure "web view fonts: first text to the next frame, the page's stack (median of $runs)" ms \
  "$(m "${frame[page]}")" "$(m "${frame[installed]}")" "$floor" null
