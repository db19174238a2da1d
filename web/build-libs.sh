#!/usr/bin/env bash
# Builds the libraries the web engine links (SDL2, Ogg, Vorbis, FreeType, zlib, libpng) with
# emcc from Debian's source packages. Emscripten's own ports download at build time, so they
# are not used. The sources come through a private apt configuration (its own sources list,
# lists and state folders) so the system's apt setup is never touched. The result lives in a
# cache outside the work tree, keyed by the source versions: a second run only checks them.
# Prints the prefix the libraries were installed into.
set -euo pipefail
cache=${TB_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tamberin-web}
jobs=${TB_JOBS:-$(nproc 2>/dev/null || echo 2)}
[ "$jobs" -gt 4 ] && jobs=4
pkgs=(libsdl2 libogg libvorbis freetype zlib libpng1.6)
apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/etc" "$apt_dir/src"
export NODE_PATH=/usr/share/nodejs

# the same archive and suite as the system's binary packages, as deb-src
sources=$apt_dir/etc/sources.list
{
    if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
        awk '/^URIs:/{u=$2} /^Suites:/{s=""; for(i=2;i<=NF;i++) s=s" "$i} /^Components:/{c=""; for(i=2;i<=NF;i++) c=c" "$i}
             /^$/{if(u!=""&&s!="") for(n=split(s,a," ");n>0;n--) print "deb-src " u " " a[n] c; u=s=c=""}
             END{if(u!=""&&s!="") for(n=split(s,a," ");n>0;n--) print "deb-src " u " " a[n] c}' \
            /etc/apt/sources.list.d/*.sources | grep -v -- '-security\|-updates' || true
    fi
    [ -f /etc/apt/sources.list ] && sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list | grep -v -- '-security\|-updates' || true
} | sort -u > "$sources.new"
[ -s "$sources.new" ] || { echo "build-libs: no Debian archive found in the apt sources" >&2; exit 1; }
mv "$sources.new" "$sources"
apt_opts=(-o Dir::Etc::SourceList="$sources" -o Dir::Etc::SourceParts=/nonexistent
          -o Dir::State::Lists="$apt_dir/lists" -o Dir::State::status="$apt_dir/status"
          -o Dir::Cache="$apt_dir/cache" -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
touch "$apt_dir/status"
src_version() { apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null | awk '/^Version:/{print $2; exit}'; }

# the key: every source version and this script itself
if [ ! -f "$apt_dir/lists/updated" ] || [ -z "$(src_version libsdl2)" ]; then
    apt-get "${apt_opts[@]}" -qq update >&2
    touch "$apt_dir/lists/updated"
fi
key=""
for p in "${pkgs[@]}"; do
    v=$(src_version "$p")
    [ -n "$v" ] || { echo "build-libs: no source package $p" >&2; exit 1; }
    key="$key $p=$v"
done
key="$key emcc=$(emcc --version 2>/dev/null | head -1) script=$(sha256sum "$0" | cut -c1-16)"
hash=$(printf '%s' "$key" | sha256sum | cut -c1-16)
prefix=$cache/libs-$hash
if [ -f "$prefix/.done" ]; then
    echo "$prefix"
    exit 0
fi

echo "build-libs: building the web libraries into $prefix" >&2
rm -rf "$prefix" "$cache/build"
mkdir -p "$prefix" "$cache/build"
fetch() {   # unpacked source folder of a package
    local d="$apt_dir/src/$1"
    if [ ! -f "$d/.fetched-$(src_version "$1")" ]; then
        rm -rf "$d" && mkdir -p "$d"
        (cd "$d" && apt-get "${apt_opts[@]}" -qq source --only-source "$1" >&2)
        touch "$d/.fetched-$(src_version "$1")"
    fi
    find "$d" -mindepth 1 -maxdepth 1 -type d | head -1
}
cm() {      # a CMake project into the prefix
    local src=$1 b=$cache/build/$2; shift 2
    emcmake cmake -S "$src" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF -DCMAKE_C_FLAGS="-O2 -pthread" "$@" >&2
    ninja -C "$b" -j"$jobs" install >&2
}
at() {      # an autotools project into the prefix, built for wasm32
    local src=$1 b=$cache/build/$2; shift 2
    mkdir -p "$b"
    (cd "$b" && CFLAGS="-O2 -pthread" PKG_CONFIG_PATH="$prefix/lib/pkgconfig" emconfigure "$src/configure" \
        --host=wasm32 --prefix="$prefix" --disable-shared --enable-static "$@" >&2 && emmake make -j"$jobs" >&2 \
        && emmake make install >&2)
}

# zlib's own configure (its CMake build wants the Windows resource Debian removes)
cp -r "$(fetch zlib)" "$cache/build/zlib"
(cd "$cache/build/zlib" && CFLAGS="-O2 -pthread" emconfigure ./configure --static --prefix="$prefix" >&2 \
    && emmake make -j"$jobs" libz.a >&2 && emmake make install >&2)
cm "$(fetch libpng1.6)" png -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"
# CMake's type-size checks are wrong for libogg under emcc: the autotools build is right
at "$(fetch libogg)" ogg
at "$(fetch libvorbis)" vorbis --disable-docs --disable-examples --disable-oggtest --with-ogg="$prefix"
cm "$(fetch freetype)" freetype -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_BZIP2=ON \
    -DFT_DISABLE_PNG=ON -DFT_REQUIRE_ZLIB=ON -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"
cm "$(fetch libsdl2)" sdl2 -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_PTHREADS=ON -DSDL_THREADS=ON
printf '%s\n' "$key" > "$prefix/.done"
rm -rf "$cache/build"
# older builds of other source versions are left for other work trees; only this one is named
echo "$prefix"
