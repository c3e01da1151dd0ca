#!/usr/bin/env bash
# The programs as "cmake --install --strip" and the Debian package put them are hardened as
# Debian builds its own: position-independent, full RELRO (read-only relocations bound at
# start), stack protector and, in an optimised build, FORTIFY. Read from the ELF headers and
# symbols with readelf, and with hardening-check as well where it is installed.
# Usage: hardening.sh BUILD_DIR [SOURCE_DIR]   (exit 77: no readelf or cpack, or a build
# configured with -DKXSETUP_HARDEN=OFF). KX_FORTIFIED=OFF (set by the build) leaves FORTIFY out.
set -u
build=${1:?usage: hardening.sh BUILD_DIR}
build=$(cd "$build" && pwd)
[ "${KX_HARDENED:-ON}" = ON ] || { echo "a build without hardening (-DKXSETUP_HARDEN=OFF)"; exit 77; }
for tool in readelf dpkg-deb "${CPACK:-cpack}"; do command -v "$tool" >/dev/null 2>&1 || { echo "no $tool"; exit 77; }; done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
fortify=${KX_FORTIFIED:-ON}

"${CMAKE:-cmake}" --install "$build" --prefix "$tmp/inst" --strip >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "cmake --install --strip"; }
"${CPACK:-cpack}" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack"; }
dpkg-deb -x "$tmp"/out/*.deb "$tmp/deb" || fail "dpkg-deb -x"

programs=(bin/kxsetup bin/kxlbr libexec/kxsetup/command libexec/kxsetup/pkzip)
checked=0
for tree in "$tmp/inst" "$tmp/deb/usr"; do
  for p in "${programs[@]}"; do
    exe=$tree/$p
    [ -f "$exe" ] || fail "no $p in ${tree#"$tmp"/}"
    name=${exe#"$tmp"/}
    readelf -h "$exe" | grep -Eq 'Type:[[:space:]]+DYN' || fail "$name is not position-independent"
    dyn=$(readelf -d "$exe")
    grep -Eq '\(FLAGS_1\).*PIE' <<<"$dyn" || fail "$name is not a PIE"
    readelf -lW "$exe" | grep -q GNU_RELRO || fail "$name has no RELRO segment"
    grep -Eq '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dyn" || fail "$name is not bound at start (BIND_NOW)"
    syms=$(readelf --dyn-syms -W "$exe")
    grep -q ' __stack_chk_fail' <<<"$syms" || fail "$name has no stack protector"
    if [ "$fortify" = ON ]; then
      grep -Eq ' __[a-z0-9_]+_chk(@|$)' <<<"$syms" || fail "$name calls no fortified function"
    fi
    checked=$((checked + 1))
  done
done

what="PIE, full RELRO, stack protector"
[ "$fortify" = ON ] && what="$what, FORTIFY" || what="$what (FORTIFY not checked: a build without it)"
if command -v hardening-check >/dev/null 2>&1; then
  # Debian's own flags ask for neither control-flow protection nor stack clash protection.
  opts=(--nocfprotection)
  [ "$fortify" = ON ] || opts+=(--nofortify)
  out=$(cd "$tmp" && hardening-check "${opts[@]}" inst/bin/* inst/libexec/kxsetup/* deb/usr/bin/* deb/usr/libexec/kxsetup/* 2>&1) ||
    { echo "$out"; fail "hardening-check"; }
  what="$what; hardening-check agrees"
else
  what="$what; hardening-check (devscripts) not installed, not run"
fi
echo "PASS: $checked programs: $what"
