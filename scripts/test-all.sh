#!/usr/bin/env bash
# Runs every suite: shell units and window tests (ctest, the latter under Xvfb), page units
# (Vitest) and browser tests (Playwright + Chromium). Exits non-zero when any suite fails.
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-shell/build}"
status=0

run() {
  local name="$1"; shift
  echo "== $name"
  if ! "$@"; then
    echo "== $name: FAILED"
    status=1
  fi
}

run "shell format (clang-format)" scripts/check-format.sh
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
run "shell (ctest)" shell_tests
# The shell's units once more with AddressSanitizer and UndefinedBehaviorSanitizer
# (shell/build-asan); any report fails them. The allocation-failure tests stay in the plain
# run only: the sanitizer's allocator takes the place of the one they test.
sanitized_units() {
  local dir=shell/build-asan
  cmake -S shell -B "$dir" -DTOVEMARK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null || return 1
  cmake --build "$dir" -j"${JOBS:-$(nproc)}" --target tovemark_tests -- --no-print-directory 2>&1 |
    grep -Ev '^\[ *[0-9]+%\] (Building|Linking|Built)|^Embedding' || true
  [ -x "$dir/tovemark_tests" ] || return 1
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:detect_stack_use_after_return=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$dir/tovemark_tests" --gtest_brief=1 --gtest_filter=-AllocationFailure.*
}
run "shell units (ASan + UBSan)" sanitized_units
run "page import cycles" node scripts/check-cycles.mjs
run "page lint (eslint)" npm run --silent lint
# Output of passing tests stays quiet; a failing test shows its own.
run "page units (vitest)" npx vitest run --silent=passed-only
if [ -f vitest.browser.config.ts ]; then
  run "browser tests (playwright)" npx vitest run -c vitest.browser.config.ts --silent=passed-only
  # The same bridge contract against the real shell; cases the shell cannot pass yet are marked
  # pending in the contract's case table.
  run "bridge contract (real shell)" env BRIDGE_TARGET=shell SHELL_BUILD_DIR="$(cd "$build" && pwd)" \
    npx vitest run -c vitest.browser.config.ts tests/browser/bridgeContract.test.ts
fi
# The product end to end: the real shell with the real page against the stand-in service (with
# a large list kept offline).
run "end to end (real shell)" scripts/e2e.sh "$build"
exit $status
