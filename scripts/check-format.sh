#!/usr/bin/env bash
# Checks that the shell's C++ is formatted as shell/.clang-format says and the page's TypeScript
# and JavaScript as .prettierrc.json says; with --fix, formats both.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- 'shell/*.cc' 'shell/*.h' 2>/dev/null || find shell/src shell/tests shell/tools -name '*.cc' -o -name '*.h')
mapfile -t scripts < <(git ls-files -- '*.ts' '*.tsx' '*.js' '*.mjs' '*.cjs')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  npx prettier --write --log-level warn "${scripts[@]}"
  exit 0
fi
status=0
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/clang-format.$$; then
  grep -E '^[^ ].*: (error|warning):' /tmp/clang-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
  status=1
fi
rm -f /tmp/clang-format.$$
if ! unformatted=$(npx prettier --list-different "${scripts[@]}"); then
  [ -n "$unformatted" ] || { echo "prettier failed"; exit 1; }
  printf 'not formatted: %s\n' $unformatted
  status=1
fi
if [ $status -ne 0 ]; then
  echo "run scripts/check-format.sh --fix (or make format)"
  exit 1
fi
echo "${#files[@]} C++ files and ${#scripts[@]} scripts formatted"
