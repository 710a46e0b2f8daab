#!/usr/bin/env bash
# Runs every test of a gtest binary in a process of its own (one windowing platform per
# process), under the display the caller set up (scripts/xvfb-test.sh with WITH_WM=1).
set -uo pipefail
tests="$1"; shift
status=0
suite=""
while IFS= read -r line; do
  case "$line" in
    "  "*) "$tests" --gtest_filter="$suite${line#  }" "$@" </dev/null || status=1 ;;
    *.) suite="$line" ;;
  esac
done < <("$tests" --gtest_list_tests)
exit $status
