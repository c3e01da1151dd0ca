#!/usr/bin/env bash
# "cpack -G DEB" builds a .deb that holds the programs and man pages under /usr, and depends on
# the package of every shared library its programs need. The unpacked tree runs as installed.
# Usage: debian_package.sh BUILD_DIR [SOURCE_DIR]    (exit 77: no cpack, dpkg-deb, readelf or ldd)
set -u
build=${1:?usage: debian_package.sh BUILD_DIR}
build=$(cd "$build" && pwd)
for tool in "${CPACK:-cpack}" dpkg-deb dpkg-query readelf ldd; do command -v "$tool" >/dev/null 2>&1 || { echo "no $tool"; exit 77; }; done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"${CPACK:-cpack}" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack"; }
debs=("$tmp"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made ${#debs[@]} packages"
deb=${debs[0]}
[[ $(basename "$deb") =~ ^kxsetup_[0-9.]+-[0-9a-z.+~]+_[a-z0-9]+\.deb$ ]] || fail "not a Debian file name: $(basename "$deb")"

listing=$(dpkg-deb -c "$deb") || fail "dpkg-deb -c"
for f in usr/bin/kxsetup usr/bin/kxlbr usr/libexec/kxsetup/command usr/libexec/kxsetup/pkzip; do
  grep -Eq "^-rwxr-xr-x root/root .* \./$f\$" <<<"$listing" || fail "no executable /$f in the package"
done
for f in usr/share/man/man1/kxsetup.1.gz usr/share/man/man1/kxlbr.1.gz usr/share/doc/kxsetup/copyright \
         usr/share/doc/kxsetup/changelog.Debian.gz; do
  grep -Eq "^-rw-r--r-- root/root .* \./$f\$" <<<"$listing" || fail "no /$f in the package"
done

info=$(dpkg-deb -f "$deb" Package Architecture Depends Version Section Priority) || fail "dpkg-deb -f"
grep -qx 'Package: kxsetup' <<<"$info" || fail "package name: $info"
grep -qx 'Section: utils' <<<"$info" || fail "section: $info"
grep -qx 'Priority: optional' <<<"$info" || fail "priority: $info"
# The version is the changelog's latest; its upstream part is the programs' own.
version=$(sed -n 's/^Version: //p' <<<"$info")
upstream=${version%-*}
changelog=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/kxsetup/changelog.Debian.gz | gzip -dc) ||
  fail "changelog.Debian.gz is not gzip"
[[ $changelog == "kxsetup ($version) "* ]] || fail "the changelog's latest entry is not $version"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/kxsetup/copyright | head -1 |
  grep -q '^Format: .*copyright-format/1.0/' || fail "copyright is not machine-readable"
grep -qx "Architecture: $(dpkg --print-architecture)" <<<"$info" || fail "architecture: $info"
depends=$(sed -n 's/^Depends: //p' <<<"$info")
[ -n "$depends" ] || fail "no Depends"
# The package names in Depends, without versions or alternatives.
declared=" $(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//; s/ //g' | sort -u | tr '\n' ' ')"

# Every library a program needs belongs to a declared package.
dpkg-deb -x "$deb" "$tmp/root" || fail "dpkg-deb -x"
for exe in "$tmp"/root/usr/bin/* "$tmp"/root/usr/libexec/kxsetup/*; do
  for soname in $(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    # Where the loader finds it; the multiarch directory keeps other architectures' copies out.
    # The loader itself (needed by a program with a static libstdc++) is its own line.
    path=$(ldd "$exe" | sed -n -e "s|^[[:space:]]*$soname => \(/[^ ]*\).*|\1|p" \
                                -e "s|^[[:space:]]*\(/[^ ]*/$soname\) (0x.*|\1|p")
    [ -n "$path" ] || fail "$(basename "$exe") needs $soname, which the loader does not find"
    where=$(basename "$(dirname "$path")")/$soname
    owner=$(dpkg-query -S "*/$where" 2>/dev/null | grep -v '^diversion' | head -1 | sed 's/[:,].*//')
    [ -n "$owner" ] || fail "$(basename "$exe") needs $path, which no installed package holds"
    [[ $declared == *" $owner "* ]] || fail "$(basename "$exe") needs $soname from $owner, not in Depends: $depends"
  done
done

# Unpacked as dpkg would put it, the tree works: kxsetup finds its libexec beside it.
r=$tmp/root/usr
env -i PATH=/usr/bin:/bin "$r/bin/kxsetup" --version | grep -q kxsetup || fail "kxsetup --version"
short=${upstream%.0}
env -i PATH=/usr/bin:/bin "$r/bin/kxsetup" --version | grep -q "v$short" || fail "kxsetup --version is not $upstream"
# Stripped: no symbol table and no debugging information.
for exe in "$r"/bin/* "$r"/libexec/kxsetup/*; do
  ! readelf -SW "$exe" | grep -Eq ' \.(symtab|debug_info) ' || fail "$(basename "$exe") is not stripped"
done
mkdir -p "$tmp/pro/SUPP"
(cd "$tmp/pro" && env -i PATH=/usr/bin:/bin KXSETUP_KEYS= 'KX!=C:\' "$r/bin/kxsetup" CX >/dev/null) || fail "kxsetup CX"
[ -s "$tmp/pro/SUPP/ZUMK.PRO" ] || fail "kxsetup CX wrote no SUPP\\ZUMK.PRO"
echo "PASS ($depends)"
