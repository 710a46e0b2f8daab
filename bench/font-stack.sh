#!/usr/bin/env bash
# What font matching costs the web view when text first shows, the floor under the first paint of
# the window and under the wait before the page is handed the items' answer (window-startup.sh,
# checklist-shell.sh): a bare WebKitGTK window (bench/font_stack.c) adds a title and 40 lines of
# text, in a new web process each run, with the UI library's default font stack; with the same
# stack reordered to keep its faces on Windows and macOS while naming fewer absent families here
# ('Segoe UI', the Mac families, then the generic family; its emoji families); and with the one
# family fontconfig matches for sans-serif (the floor). The page names no font stack of its own, so
# the UI library's default is the page's.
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
reordered="'Segoe UI', -apple-system, BlinkMacSystemFont, sans-serif, ${library#*sans-serif, }"
installed="'$(fc-match -f '%{family[0]}' sans-serif)'"

median() { sort -n | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]}'; }

declare -A layout frame
names=(library reordered installed)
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
declare -A label=([library]="the UI library's default stack" [reordered]="the default stack reordered, Windows and macOS faces first")
for n in "${names[@]}"; do
  [ "$n" = installed ] && continue
  figure "web view fonts: first text laid out, ${label[$n]} (median of $runs)" ms \
    "$(m "${layout[$n]}")" "$(m "${layout[installed]}")" "$floor" null
  figure "web view fonts: first text to the next frame, ${label[$n]} (median of $runs)" ms \
    "$(m "${frame[$n]}")" "$(m "${frame[installed]}")" "$floor" null
done
