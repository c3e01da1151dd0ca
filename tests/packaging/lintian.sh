#!/usr/bin/env bash
# lintian finds no error and no warning in the Debian package (informational notes are shown).
# Usage: lintian.sh BUILD_DIR [SOURCE_DIR]    (exit 77: no lintian or cpack)
set -u
build=${1:?usage: lintian.sh BUILD_DIR}
build=$(cd "$build" && pwd)
for tool in lintian "${CPACK:-cpack}"; do command -v "$tool" >/dev/null 2>&1 || { echo "no $tool"; exit 77; }; done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"${CPACK:-cpack}" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack"; }
# lintian's note that it runs as root goes to standard error; only its findings count.
(cd "$tmp" && lintian --pedantic --display-info --color never --fail-on error,warning "$tmp"/out/*.deb) >"$tmp/lintian.out" 2>"$tmp/lintian.err"
status=$?
cat "$tmp/lintian.out"
if grep -Eq '^[EW]: ' "$tmp/lintian.out"; then
  fail "lintian found errors or warnings"
fi
[ $status -eq 0 ] || { cat "$tmp/lintian.err"; fail "lintian ended with $status"; }
echo "PASS: lintian, no error and no warning ($(grep -c '^[IPX]: ' "$tmp/lintian.out") informational)"
