#!/bin/bash
# Installs the build into a temporary prefix, checks what the installation holds, and plays
# the installed demo with the installed tamberin-play (no --data): its title must be the
# picture the build folder's tamberin-play shows.
#
#   packaging/install-test.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tamberin-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; fail "cmake --install failed"; }

for f in bin/tamberin bin/tamberin-kit bin/tamberin-play; do
    [ -x "$prefix/$f" ] || fail "missing program $f"
done
for f in main.sct scene.sct at graphic.arc mask.arc sound.arc se.arc sysvoice.arc scrvoice.arc data.arc; do
    [ -s "$prefix/share/tamberin/$f" ] || fail "missing data share/tamberin/$f"
done
for f in share/applications/tamberin.desktop share/metainfo/com.brindlecove.tamberin.metainfo.xml \
    share/man/man6/tamberin.6.gz share/man/man1/tamberin-kit.1.gz share/man/man1/tamberin-play.1.gz; do
    [ -s "$prefix/$f" ] || fail "missing $f"
done
for size in 16 22 24 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/tamberin.png
    [ -s "$icon" ] || fail "missing icon ${size}x${size}"
    # the PNG header's width and height
    dims=$(od -An -tu1 -j16 -N8 "$icon" | awk '{print $3 * 256 + $4 "x" $7 * 256 + $8}')
    [ "$dims" = "${size}x${size}" ] || fail "icon ${size}x${size} is $dims"
done
if command -v desktop-file-validate > /dev/null; then
    desktop-file-validate "$prefix/share/applications/tamberin.desktop" || fail "desktop entry does not validate"
fi
if command -v appstreamcli > /dev/null; then
    appstreamcli validate --no-net "$prefix/share/metainfo/com.brindlecove.tamberin.metainfo.xml" > "$work/as.log" ||
        { cat "$work/as.log"; fail "AppStream file does not validate"; }
fi
for page in man6/tamberin.6 man1/tamberin-kit.1 man1/tamberin-play.1; do
    if command -v man > /dev/null; then
        warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/$page.gz" 2>&1 > /dev/null || true)
        [ -z "$warnings" ] || fail "$page: $warnings"
    fi
done

# the title, from the build folder and from the installation
printf 'wait 7000\nshot title.png\nquit\n' > "$work/title.txt"
"$build/app/main/tamberin-play" --config "$work/b/cfg" --save "$work/b/save" --input "$work/title.txt" \
    --out "$work/b/out" || fail "build folder's tamberin-play failed"
"$prefix/bin/tamberin-play" --config "$work/i/cfg" --save "$work/i/save" --input "$work/title.txt" \
    --out "$work/i/out" --trace "$work/i/trace.txt" || fail "installed tamberin-play failed"
grep -qx "DataPath=$prefix/share/tamberin/" "$work/i/cfg/Tamberin.ini" ||
    fail "the fresh settings file does not point at the installed data: $(grep DataPath "$work/i/cfg/Tamberin.ini")"
grep -qx "DataPath=$build/app/main/" "$work/b/cfg/Tamberin.ini" ||
    fail "the build folder's settings file does not point beside its executable"
[ -s "$work/i/out/title.png" ] || fail "no screenshot from the installed game"
cmp -s "$work/b/out/title.png" "$work/i/out/title.png" || fail "the installed game's title differs from the build folder's"
if grep -q "errmes\|失敗" "$work/i/trace.txt" 2> /dev/null; then
    fail "the installed game reported an error: $(head -3 "$work/i/trace.txt")"
fi
echo "install test: installed into $prefix and played the installed demo's title"
