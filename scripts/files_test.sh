#!/usr/bin/env bash
# The files the driver writes where an application runs (its start-up log
# and its call trace, in the current directory by default) are neither part
# of the repository nor shown by git as new: a clone in which the README's
# commands ran stays clean. git check-ignore answers no for a tracked file,
# whatever .gitignore says. Outside a git work tree (a source archive) there
# is nothing to check: ctest counts the test as skipped (status 77).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if ! command -v git >/dev/null || ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "not a git work tree: nothing to check"
  exit 77
fi
failures=0
for f in qvstart.log qvjdbc.log build/qvstart.log tests/qvjdbc.log; do
  if git ls-files --error-unmatch -- "$f" >/dev/null 2>&1; then
    echo "FAIL: $f is tracked" >&2
    failures=$((failures + 1))
  elif ! git check-ignore -q -- "$f"; then
    echo "FAIL: $f would show as a new file" >&2
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ] && echo "the driver's files are ignored"
exit $((failures > 0))
