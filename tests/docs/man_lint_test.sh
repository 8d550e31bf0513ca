#!/usr/bin/env bash
# The manual pages format without a single warning and have the sections a
# reader looks for. Lints with groff (all warnings on) or, without it, with
# mandoc; with neither, the test is skipped (status 77).
#
# Environment (set by CTest): SOURCE_DIR.
set -euo pipefail
pages=("$SOURCE_DIR/man/Zarn.1" "$SOURCE_DIR/man/Morvet.1")
if command -v groff >/dev/null; then
  lint() { groff -man -Tutf8 -ww -z "$1" 2>&1; }
elif command -v mandoc >/dev/null; then
  lint() { mandoc -Tlint -Wwarning "$1" 2>&1 || true; }
else
  echo "neither groff nor mandoc is installed: manual pages not linted"
  exit 77
fi
failed=0
for page in "${pages[@]}"; do
  messages=$(lint "$page")
  if [ -n "$messages" ]; then
    echo "$page:" >&2
    echo "$messages" >&2
    failed=1
  fi
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES; do
    if ! grep -qx "\.SH $section" "$page"; then
      echo "$page: no section $section" >&2
      failed=1
    fi
  done
done
[ "$failed" -eq 0 ] && echo "manual pages: no warnings, every section present"
exit "$failed"
