#!/usr/bin/env bash
# Checks that the shell's C++ is formatted as shell/.clang-format says; with --fix, formats it.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- 'shell/*.cc' 'shell/*.h' 2>/dev/null || find shell/src shell/tests shell/tools -name '*.cc' -o -name '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/clang-format.$$; then
  grep -E '^[^ ].*: (error|warning):' /tmp/clang-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
  rm -f /tmp/clang-format.$$
  echo "run scripts/check-format.sh --fix (or make format)"
  exit 1
fi
rm -f /tmp/clang-format.$$
echo "${#files[@]} files formatted"
