#!/usr/bin/env bash
# Names the GoogleTest tests that failed or skipped in a CTest run, from its
# log (Testing/Temporary/LastTest.log by default): with whole suites run as
# one CTest entry, CTest itself names only the suite. A test that failed and
# then passed on CTest's second attempt is named among the failures too.
set -euo pipefail
log="${1:-Testing/Temporary/LastTest.log}"
[ -f "$log" ] || exit 0
failed=$(grep -aoE '^\[  FAILED  \] [A-Za-z0-9_/]+\.[A-Za-z0-9_/]+' "$log" | sed 's/^\[  FAILED  \] //' | sort -u || true)
skipped=$(grep -aoE '^\[  SKIPPED \] [A-Za-z0-9_/]+\.[A-Za-z0-9_/]+' "$log" | sed 's/^\[  SKIPPED \] //' | sort -u || true)
timedout=$(grep -aoE '^\[ TIMEOUT  \] [A-Za-z0-9_/]+\.[A-Za-z0-9_/]+' "$log" | sed 's/^\[ TIMEOUT  \] //' | sort -u || true)
if [ -n "$failed$timedout" ]; then
  echo "Tests that failed (in any attempt):"
  printf '%s\n' $failed $timedout | sort -u | sed 's/^/  /'
fi
if [ -n "$skipped" ]; then
  echo "Tests that skipped themselves:"
  printf '%s\n' $skipped | sed 's/^/  /'
fi
