#!/usr/bin/env bash
# Start-up of the window "main": from exec to the first painted frame of the page, and the
# memory of the whole process tree (proportional set size) once settled, each beside a
# bare WebKitGTK window loading a blank page from a custom scheme, in the same run. The same
# bare window revealing itself as the app's page reveals the app (theme question, 50 ms, shown,
# 50 ms, shown again) is the floor that reveal leaves the app; the same figures for the shell
# serving an empty page split the shell's share from the page's, and those for the shell serving
# the first screen's libraries alone, drawn and revealed as the page is
# (bench/first-screen-libraries.tsx), split what those libraries cost from the page's own code.
# Usage: bench/window-startup.sh <build dir>   (runs itself under Xvfb when no display)
set -uo pipefail
cd "$(dirname "$0")/.."
source bench/lib/figure.sh
build="$(realpath "${1:-shell/build}")"
runs="${BENCH_RUNS:-5}"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$build"
fi

exe="$build/tovemark"
[ -x "$exe" ] || { echo "window-startup: $exe not built" >&2; exit 1; }
# The same shell serving an empty page that only shows the window: what the shell itself costs
# (absent from builds older than it).
floor="$build/tovemark_empty_page"
[ -x "$floor" ] || floor=""
# The shell with the first screen's libraries alone: its page built here, then the program.
libraries=""
if grep -q tovemark_libraries_page "$build/Makefile" 2>/dev/null; then
  page_dir="$build/libraries-page"
  if NODE_ENV=production npx vite build -c bench/first-screen-libraries.config.ts --logLevel error \
      --outDir "$page_dir" --emptyOutDir >/dev/null &&
     mv "$page_dir/bench/first-screen-libraries.html" "$page_dir/index.html" && rmdir "$page_dir/bench" &&
     cmake --build "$build" -j"${JOBS:-4}" --target tovemark_libraries_page >/dev/null 2>&1; then
    libraries="$build/tovemark_libraries_page"
  else
    echo "window-startup: cannot build the shell with the first screen's libraries alone" >&2
  fi
fi
work="$(mktemp -d /tmp/window-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
bare="$work/bare_webview" watch="$work/first_frame"
if ! gcc -O2 -o "$bare" bench/bare_webview.c $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1) ||
   ! gcc -O2 -o "$watch" bench/first_frame.c $(pkg-config --cflags --libs x11); then
  echo "window-startup: cannot build the bare window or the frame watcher" >&2
  exit 1
fi

now_ms() { date +%s%3N; }

# Every process below $1, $1 included.
tree_pids() {
  local pids=("$1") i=0
  while [ $i -lt ${#pids[@]} ]; do
    for c in $(pgrep -P "${pids[$i]}"); do pids+=("$c"); done
    i=$((i + 1))
  done
  echo "${pids[@]}"
}

# PSS (kB) of the tree below $1: "<total> <main> <web> <network> <anonymous>", the main process
# counting every process that is not one of WebKit's (the crash-dump companion). PSS shares
# the pages of a library among every process on the machine that maps it, so it moves with
# what else runs; the tree's anonymous memory (heaps, stacks, written data) does not.
pss_kb() {
  local total=0 main=0 web=0 net=0 anon=0 kb a
  for p in $(tree_pids "$1"); do
    read -r kb a < <(awk '/^Pss:/ {p = $2} /^Anonymous:/ {a = $2} END {print p + 0, a + 0}' \
      "/proc/$p/smaps_rollup" 2>/dev/null)
    kb=${kb:-0}
    total=$((total + kb)) anon=$((anon + ${a:-0}))
    case "$(cat "/proc/$p/comm" 2>/dev/null)" in
      WebKitWebProces*) web=$((web + kb)) ;;
      WebKitNetworkPr*) net=$((net + kb)) ;;
      *) main=$((main + kb)) ;;
    esac
  done
  echo "$total $main $web $net $anon"
}

# Waits for a visible window named $1 to show painted pixels; prints the time (ms since the
# epoch) it first did, or nothing after 20 s.
first_frame() { "$watch" "$1" 20000; }

# One run: prints "<ms to first frame> <kB: PSS total, main, web, network; anonymous>".
measure() {
  local name="$1"; shift
  local start pid frame pss
  start=$(now_ms)
  "$@" >/dev/null 2>&1 &
  pid=$!
  frame=$(first_frame "$name")
  sleep 3
  pss=$(pss_kb "$pid")
  pkill -TERM -P "$pid" 2>/dev/null
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  [ -n "$frame" ] && echo "$((frame - start)) $pss"
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]}'; }

# The shell $2 with a fresh profile of its own below $1.
measure_shell() {
  local home="$1"; shift
  mkdir -p "$home/config" "$home/data" "$home/run"
  chmod 700 "$home/run"
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_RUNTIME_DIR="$home/run" measure Tovemark "$1"
}

app_runs=() bare_runs=() reveal_runs=() floor_runs=() libraries_runs=()
for i in $(seq "$runs"); do
  r=$(measure_shell "$work/home-$i" "$exe")
  [ -n "$r" ] && app_runs+=("$r")
  if [ -n "$floor" ]; then
    r=$(measure_shell "$work/floor-$i" "$floor")
    [ -n "$r" ] && floor_runs+=("$r")
  fi
  if [ -n "$libraries" ]; then
    r=$(measure_shell "$work/libraries-$i" "$libraries")
    [ -n "$r" ] && libraries_runs+=("$r")
  fi
  r=$(measure bare "$bare" "$work/home-$i/bare")
  [ -n "$r" ] && bare_runs+=("$r")
  r=$(measure bare "$bare" --reveal "$work/home-$i/bare-reveal")
  [ -n "$r" ] && reveal_runs+=("$r")
done
# Column $1 (1: time, 2: total PSS, 3: main, 4: web, 5: network, 6: anonymous) of every run.
column() { local n=$1; shift; printf '%s\n' "$@" | awk -v n="$n" '{print $n}'; }
app_times=($(column 1 "${app_runs[@]}")) bare_times=($(column 1 "${bare_runs[@]}"))
reveal_times=($(column 1 "${reveal_runs[@]}"))

if [ ${#app_times[@]} -eq 0 ] || [ ${#bare_times[@]} -eq 0 ] || [ ${#reveal_times[@]} -eq 0 ]; then
  echo "window-startup: no painted frame seen (app ${#app_times[@]}/$runs, bare ${#bare_times[@]}/$runs," \
    "bare revealing as the app ${#reveal_times[@]}/$runs runs)"
  exit 1
fi
at=$(printf '%s\n' "${app_times[@]}" | median); bt=$(printf '%s\n' "${bare_times[@]}" | median)
rt=$(printf '%s\n' "${reveal_times[@]}" | median)
ap=$(column 2 "${app_runs[@]}" | median); bp=$(column 2 "${bare_runs[@]}" | median)
figure "window start-up: exec to first painted frame (median of ${#app_times[@]})" ms "$at" "$bt" "bare WebKitGTK window" '{"ratio":1.15}'
reveal="bare WebKitGTK window revealed as the app is (theme question, 50 ms, show, 50 ms, show)"
figure "window start-up: exec to first painted frame, the bare window revealed as the app is (median of ${#reveal_times[@]})" \
  ms "$rt" "$bt" "bare WebKitGTK window" null
figure "window start-up: exec to first painted frame (median of ${#app_times[@]}), beside the bare window revealed as the app is" \
  ms "$at" "$rt" "$reveal" null
figure "window start-up: PSS of the process tree after 3 s" kB "$ap" "$bp" "bare WebKitGTK window" '{"ratio":1.10}'
# Where the tree's memory is, process by process (shared pages count in part in each).
for part in "3 main process (with the crash-dump companion)" "4 web process" "5 network process"; do
  n=${part%% *}
  figure "window start-up: PSS of the ${part#* } after 3 s" kB "$(column "$n" "${app_runs[@]}" | median)" \
    "$(column "$n" "${bare_runs[@]}" | median)" "bare WebKitGTK window" null
done
figure "window start-up: anonymous memory of the process tree after 3 s" kB \
  "$(column 6 "${app_runs[@]}" | median)" "$(column 6 "${bare_runs[@]}" | median)" "bare WebKitGTK window" null
# The shell's own share (its empty page beside the bare window) and the page's (the product
# beside the empty page); no aim of their own.
if [ ${#floor_runs[@]} -gt 0 ]; then
  figure "window start-up: exec to first painted frame, the shell with an empty page (median of ${#floor_runs[@]})" ms \
    "$(column 1 "${floor_runs[@]}" | median)" "$bt" "bare WebKitGTK window" null
  for part in "2 process tree" "3 main process (with the crash-dump companion)" "4 web process"; do
    n=${part%% *}
    figure "window start-up: PSS of the ${part#* } after 3 s, the shell with an empty page" kB \
      "$(column "$n" "${floor_runs[@]}" | median)" "$(column "$n" "${bare_runs[@]}" | median)" \
      "bare WebKitGTK window" null
  done
  figure "window start-up: anonymous memory of the process tree after 3 s, the shell with an empty page" kB \
    "$(column 6 "${floor_runs[@]}" | median)" "$(column 6 "${bare_runs[@]}" | median)" "bare WebKitGTK window" null
  for part in "2 PSS" "6 anonymous memory"; do
    n=${part%% *}
    figure "window start-up: ${part#* } of the process tree after 3 s, beside the shell with an empty page" kB \
      "$(column "$n" "${app_runs[@]}" | median)" "$(column "$n" "${floor_runs[@]}" | median)" \
      "the shell with an empty page" null
  done
fi
# The floor of the first screen's libraries: the shell serving them alone, drawn and revealed as
# the page is. The app is judged against it where it lies above the aims against the bare window
# and the empty page.
if [ ${#libraries_runs[@]} -gt 0 ]; then
  against="the shell with the first screen's libraries alone (bench/first-screen-libraries.tsx)"
  lt=$(column 1 "${libraries_runs[@]}" | median)
  figure "window start-up: exec to first painted frame, the shell with the first screen's libraries alone (median of ${#libraries_runs[@]})" \
    ms "$lt" "$rt" "$reveal" null
  figure "window start-up: exec to first painted frame (median of ${#app_times[@]}), beside the shell with the first screen's libraries alone" \
    ms "$at" "$lt" "$against" '{"ratio":1.15}'
  if [ ${#floor_runs[@]} -gt 0 ]; then
    for part in "2 PSS of the process tree" "4 PSS of the web process" "6 anonymous memory of the process tree"; do
      n=${part%% *}
      figure "window start-up: ${part#* } after 3 s, the shell with the first screen's libraries alone" kB \
        "$(column "$n" "${libraries_runs[@]}" | median)" "$(column "$n" "${floor_runs[@]}" | median)" \
        "the shell with an empty page" null
    done
  fi
  figure "window start-up: PSS of the web process after 3 s, beside the shell with the first screen's libraries alone" kB \
    "$(column 4 "${app_runs[@]}" | median)" "$(column 4 "${libraries_runs[@]}" | median)" "$against" null
  for part in '2 PSS of the process tree|{"ratio":1.10}' '6 anonymous memory of the process tree|{"ratio":1.15}'; do
    n=${part%% *} rest=${part#* }
    figure "window start-up: ${rest%|*} after 3 s, beside the shell with the first screen's libraries alone" kB \
      "$(column "$n" "${app_runs[@]}" | median)" "$(column "$n" "${libraries_runs[@]}" | median)" "$against" "${rest#*|}"
  done
fi
