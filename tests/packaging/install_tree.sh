#!/usr/bin/env bash
# "cmake --install --strip" into a fresh prefix: every program and man page in place, and kxsetup
# working from there unattended with nothing of the build tree: the protocol table, a COPY
# through the installed command, and a whole installation of the demo package, whose COPY and
# PKZIP steps go through the COMSPEC the installed kxsetup sets by default. The tree is moved
# before use, so nothing rests on the prefix it was installed under.
# Usage: install_tree.sh BUILD_DIR [SOURCE_DIR]
set -u
build=${1:?usage: install_tree.sh BUILD_DIR}
build=$(cd "$build" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"${CMAKE:-cmake}" --install "$build" --prefix "$tmp/first" --strip >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "cmake --install"; }
mv "$tmp/first" "$tmp/prefix"
p=$tmp/prefix
for f in bin/kxsetup bin/kxlbr libexec/kxsetup/command libexec/kxsetup/pkzip; do
  [ -f "$p/$f" ] && [ -x "$p/$f" ] || fail "no executable $f"
done
for f in share/man/man1/kxsetup.1.gz share/man/man1/kxlbr.1.gz share/doc/kxsetup/copyright; do
  [ -s "$p/$f" ] || fail "no $f"
done
for f in share/man/man1/kxsetup.1.gz share/man/man1/kxlbr.1.gz; do
  gzip -t "$p/$f" || fail "$f is not gzip"
done
# The package's own files stay out of a plain installation.
[ ! -e "$p/share/doc/kxsetup/changelog.Debian.gz" ] && [ ! -e "$p/share/lintian" ] || fail "Debian's files in a plain install"
if command -v readelf >/dev/null 2>&1; then
  for f in bin/kxsetup bin/kxlbr libexec/kxsetup/command libexec/kxsetup/pkzip; do
    ! readelf -SW "$p/$f" | grep -Eq ' \.(symtab|debug_info) ' || fail "$f is not stripped"
  done
fi

# A clean environment: no COMSPEC, no PATH into the build tree.
run() { env -i PATH=/usr/bin:/bin HOME="$tmp" LC_ALL=C.UTF-8 "$@"; }

run "$p/bin/kxsetup" --version | grep -q kxsetup || fail "kxsetup --version"
run "$p/bin/kxlbr" list "$build/demo/ZUMEK.LBR" | grep -q 'KX.EXE' || fail "kxlbr list of the demo package"

# The protocol table, without the menu.
mkdir -p "$tmp/pro/SUPP"
(cd "$tmp/pro" && run KXSETUP_KEYS= 'KX!=C:\' "$p/bin/kxsetup" CX >"$tmp/cx.out" 2>&1) || { cat "$tmp/cx.out"; fail "kxsetup CX"; }
[ -s "$tmp/pro/SUPP/ZUMK.PRO" ] || fail "kxsetup CX wrote no SUPP\\ZUMK.PRO"

# The installed command on its own.
mkdir -p "$tmp/copy/DEST"
printf 'copied bytes\r\n' >"$tmp/copy/A.TXT"
out=$(cd "$tmp/copy" && run "$p/libexec/kxsetup/command" /C COPY 'C:\A.TXT' 'C:\DEST') || fail "command /C COPY: $out"
[[ $out == *"1 file(s) copied"* ]] || fail "command /C COPY said: $out"
cmp -s "$tmp/copy/A.TXT" "$tmp/copy/DEST/A.TXT" || fail "the copy differs"

# A first installation of the demo package onto drive D, unattended; the demo board runs once
# at its end and notes it in LOGS\KXRUN.LOG.
m=$tmp/machine
mkdir -p "$m/c/WORK" "$m/d"
for f in ZUMEK.LBR KXSETUP.EXE KXSETUP.DOC FILE_ID.DIZ; do cp -p "$build/demo/$f" "$m/c/WORK/" || fail "no demo $f"; done
keys='y "Jane Sysop" Enter d y Enter q Enter'
(cd "$m/c/WORK" && run KXSETUP_KEYS="$keys" KXSETUP_DRIVES="C=$m/c;D=$m/d" "$p/bin/kxsetup" AX >"$tmp/ax.out" 2>&1) ||
  { cat "$tmp/ax.out"; fail "kxsetup AX"; }
h=$m/d/ZUMK
for f in KX.EXE KXSETUP.EXE DOCS/KXSETUP.DOC SUPP/ZUMK.PRO SUPP/KXDRIVE.TBL ULS/ZUMK15.ZIP LOGS/KXRUN.LOG; do
  [ -s "$h/$f" ] || { cat "$tmp/ax.out"; fail "the installation made no $f"; }
done
cmp -s "$m/c/WORK/KXSETUP.DOC" "$h/DOCS/KXSETUP.DOC" || fail "KXSETUP.DOC was not copied whole"
if command -v unzip >/dev/null 2>&1; then
  names=$(unzip -Z1 "$h/ULS/ZUMK15.ZIP" | sort | tr '\n' ' ')
  [ "$names" = "FILE_ID.DIZ KXSETUP.DOC KXSETUP.EXE ZUMEK.LBR " ] || fail "ZUMK15.ZIP holds: $names"
fi
echo "PASS"
