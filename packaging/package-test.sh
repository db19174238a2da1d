#!/bin/bash
# Builds the Debian packages of a build into a temporary folder, lints them (lintian --pedantic:
# no error and no warning), unpacks them into a temporary root, checks what they hold, and plays
# the unpacked demo's title with the unpacked tamberin-play.
#
#   packaging/package-test.sh BUILD_DIR VERSION
set -eu
build=$(cd "$1" && pwd)
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tamberin-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

arch=$(dpkg --print-architecture)
deb_version=$version-1
cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" > "$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
programs=$work/pkg/tamberin_${deb_version}_$arch.deb
data=$work/pkg/tamberin-data_${deb_version}_all.deb
[ -s "$programs" ] || fail "no $(basename "$programs"): $(ls "$work/pkg")"
[ -s "$data" ] || fail "no $(basename "$data"): $(ls "$work/pkg")"

# the data package is architecture-independent, and the programs depend on its very version
[ "$(dpkg-deb -f "$data" Architecture)" = all ] || fail "tamberin-data is not Architecture: all"
dpkg-deb -f "$programs" Depends | grep -q "tamberin-data (= $deb_version)" ||
    fail "tamberin does not depend on tamberin-data $deb_version: $(dpkg-deb -f "$programs" Depends)"
[ "$(dpkg-deb -f "$programs" Version)" = "$deb_version" ] || fail "the package's version is not $deb_version"

if command -v lintian > /dev/null; then
    lintian --pedantic --tag-display-limit 0 "$programs" "$data" > "$work/lintian.log" 2>&1 || true
    if grep -q "^[EW]:" "$work/lintian.log"; then
        cat "$work/lintian.log"
        fail "lintian reports errors or warnings"
    fi
else
    fail "lintian is not installed"
fi

root=$work/root
dpkg-deb -x "$programs" "$root"
dpkg-deb -x "$data" "$root"
for f in tamberin tamberin-play tamberin-kit; do
    [ -x "$root/usr/games/$f" ] || fail "missing /usr/games/$f"
    # the distribution's hardening: functions fortified, every symbol bound at start
    readelf -d "$root/usr/games/$f" | grep -q "BIND_NOW\|FLAGS.*NOW" || fail "$f is not linked with -z now"
    "$root/usr/games/$f" --version | grep -qx "$f $version" || fail "$f --version does not say $version"
done
[ -e "$root/usr/bin" ] && fail "programs in /usr/bin: $(ls "$root/usr/bin")"
readelf -s --wide "$root/usr/games/tamberin" | grep -q "__.*_chk" || fail "tamberin calls no fortified function"
for pkg in tamberin tamberin-data; do
    grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
        "$root/usr/share/doc/$pkg/copyright" || fail "$pkg has no machine-readable copyright file"
    zcat "$root/usr/share/doc/$pkg/changelog.Debian.gz" | head -1 | grep -q "($deb_version)" ||
        fail "$pkg's changelog does not start at $deb_version"
done
grep -q "^License: GPL-3+" "$root/usr/share/doc/tamberin/copyright" || fail "copyright names no GPL-3+"
grep -q "^License: CC-BY-SA-4.0" "$root/usr/share/doc/tamberin/copyright" || fail "copyright names no CC-BY-SA-4.0"
metainfo=$root/usr/share/metainfo/com.brindlecove.tamberin.metainfo.xml
grep -q "<release version=\"$version\"" "$metainfo" || fail "AppStream's release is not $version"
grep -q "<project_license>GPL-3.0-or-later" "$metainfo" || fail "AppStream's licence is not GPL-3.0-or-later"
zcat "$root/usr/share/man/man6/tamberin.6.gz" | head -1 | grep -q "Tamberin $version" ||
    fail "the manual page does not name version $version"
desktop-file-validate "$root/usr/share/applications/tamberin.desktop" || fail "desktop entry does not validate"
appstreamcli validate --no-net "$metainfo" > "$work/as.log" 2>&1 || { cat "$work/as.log"; fail "AppStream file does not validate"; }

# the unpacked programs find the unpacked data beside them (../share/tamberin/)
printf 'wait 7000\nshot title.png\nquit\n' > "$work/title.txt"
"$root/usr/games/tamberin-play" --config "$work/cfg" --save "$work/save" --input "$work/title.txt" \
    --out "$work/out" > "$work/play.log" 2>&1 || { cat "$work/play.log"; fail "the packaged tamberin-play failed"; }
grep -qx "DataPath=$root/usr/share/tamberin/" "$work/cfg/Tamberin.ini" || fail "the packaged game does not find its data"
[ -s "$work/out/title.png" ] || fail "no screenshot from the packaged game"
echo "package test: $(basename "$programs") and $(basename "$data") lint clean, unpacked and played"
