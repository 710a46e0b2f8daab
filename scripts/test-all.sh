#!/usr/bin/env bash
# Runs the suites of one tier and ends with a table of them: each suite, passed or failed, its
# count of tests and its time, then "N passed, N failed" over all. Exits non-zero when any fails.
#   --check  format, lint, import cycles, the map against the tree, type check, page units and
#            shell units: no window, no browser (make check)
#   default  everything: also the window tests, the sanitized shell units, the browser tests,
#            the bridge contract on the real shell and the end-to-end run (make test)
# Usage: scripts/test-all.sh [--check] [build dir]
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/test-page.sh
tier=all
if [ "${1:-}" = --check ]; then
  tier=check
  shift
fi
build="${1:-shell/build}"
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
results=()

# The count of tests a suite's output reports (Vitest, ctest, GoogleTest), or "-".
count_of() {
  sed 's/\x1b\[[0-9;]*m//g' "$1" | awk '
    /^ *Tests +[0-9]/ { n = $NF; gsub(/[()]/, "", n) }
    /tests passed, [0-9]+ tests failed out of [0-9]+/ { n = $NF }
    /^\[==========\] [0-9]+ tests? from .* ran\./ { n = $2 }
    END { print (n == "" ? "-" : n) }'
}

run() {
  local name="$1" log="$logs/${#results[@]}" start rc
  shift
  echo "== $name"
  start=$(date +%s)
  "$@" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  [ "$rc" -eq 0 ] || echo "== $name: FAILED"
  results+=("$name"$'\t'"$([ "$rc" -eq 0 ] && echo passed || echo FAILED)"$'\t'"$(count_of "$log")"$'\t'"$(($(date +%s) - start)) s")
}

# ctest's summary, and each failing test with its output (not every passing line).
shell_tests() {
  local log rc
  log="$(mktemp)"
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300 >"$log" 2>&1
  rc=$?
  awk '/\*\*\*(Failed|Timeout|Exception|Not Run)/ { show = 1 }
       /^ *Start +[0-9]+:/ || /Test +#[0-9]+:.* Passed/ || /tests passed, / { show = 0 }
       show' "$log"
  sed -n '/tests passed, /,$p' "$log"
  rm -f "$log"
  return $rc
}

# The shell's units once more with AddressSanitizer and UndefinedBehaviorSanitizer
# (shell/build-asan); any report fails them. The allocation-failure tests stay in the plain
# run only: the sanitizer's allocator takes the place of the one they test.
sanitized_units() {
  local dir=shell/build-asan
  cmake -S shell -B "$dir" -DTOVEMARK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null || return 1
  quiet_build cmake --build "$dir" -j"${JOBS:-$(nproc)}" --target tovemark_tests -- --no-print-directory ||
    return 1
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:detect_stack_use_after_return=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$dir/tovemark_tests" --gtest_brief=1 --gtest_filter=-AllocationFailure.*
}

# Output of passing tests stays quiet; a failing test shows its own.
page_units() { npx vitest run --silent=passed-only; }

run "format (clang-format, prettier)" scripts/check-format.sh
run "page lint (eslint)" npm run --silent lint
run "page import cycles" node scripts/check-cycles.mjs
run "ARCHITECTURE.md against the tree" node scripts/check-doc.mjs
if [ "$tier" = check ]; then
  run "page type check (tsc)" npm run --silent typecheck
  run "page units (vitest)" page_units
  run "shell units" "$build/tovemark_tests" --gtest_brief=1
else
  run "shell (ctest)" shell_tests
  run "shell units (ASan + UBSan)" sanitized_units
  run "page units (vitest)" page_units
  # One build of the page pointed at the stand-in service for the browser tests, the bridge
  # contract and the end-to-end run (the browser tests build their own where its port is taken).
  run "page build for the stand-in service" build_test_page "$build"
  shared=(env TEST_PAGE_DIR="$(cd "$build" && pwd)/e2e-page" TEST_PAGE_PORT="$TEST_PAGE_PORT")
  run "browser tests (playwright)" "${shared[@]}" npx vitest run -c vitest.browser.config.ts --silent=passed-only
  # The same bridge contract against the real shell; cases the shell cannot pass yet are marked
  # pending in the contract's case table.
  run "bridge contract (real shell)" "${shared[@]}" BRIDGE_TARGET=shell SHELL_BUILD_DIR="$(cd "$build" && pwd)" \
    npx vitest run -c vitest.browser.config.ts tests/browser/bridgeContract.test.ts
  # The product end to end: the real shell with the real page against the stand-in service (with
  # a large list kept offline).
  run "end to end (real shell)" env E2E_PAGE_BUILT=1 scripts/e2e.sh "$build"
fi

passed=0
failed=0
echo
{
  printf 'suite\tresult\ttests\ttime\n'
  printf '%s\n' "${results[@]}"
} | column -t -s $'\t'
for r in "${results[@]}"; do
  case "$r" in *$'\t'passed$'\t'*) passed=$((passed + 1)) ;; *) failed=$((failed + 1)) ;; esac
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
