#!/usr/bin/env bash
# The man pages format without a single groff warning, and man shows them.
# Usage: man_pages.sh BUILD_DIR SOURCE_DIR    (exit 77: groff is not installed)
set -u
src=${2:?usage: man_pages.sh BUILD_DIR SOURCE_DIR}
command -v groff >/dev/null 2>&1 || exit 77
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
status=0
for page in "$src"/docs/*.1; do
  warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "FAIL: $(basename "$page"): $warnings"
    status=1
  fi
  if command -v man >/dev/null 2>&1; then
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$errors")
    err=$(cat "$errors")
    name=$(basename "$page" .1)
    if [ -n "$err" ] || ! grep -q "^NAME" <<<"$text" || ! grep -q "$name" <<<"$text"; then
      echo "FAIL: man -l $(basename "$page"): ${err:-no NAME section}"
      status=1
    fi
  fi
done
[ $status -eq 0 ] && echo PASS
exit $status
