#!/bin/bash
# A machine without FFmpeg's development packages: pkg-config is shown every package but
# FFmpeg's, the default configure (TB_FFMPEG=AUTO) must go on without the movie player, and what
# ./run.sh builds must build, install and start. Without a movie the opening goes straight on to
# the title.
#
#   tests/no-ffmpeg.sh SOURCE_DIR BUILD_DIR   (BUILD_DIR is kept, so a second run only rebuilds)
set -eu
src=$(cd "$1" && pwd)
build=$2
mkdir -p "$build"
build=$(cd "$build" && pwd)
fail() { echo "no-ffmpeg test: $*" >&2; exit 1; }

# every .pc file but FFmpeg's libraries
pcdir=$build/pkgconfig
rm -rf "$pcdir"
mkdir -p "$pcdir"
IFS=: read -r -a pc_path <<< "$(pkg-config --variable pc_path pkg-config)"
for d in "${pc_path[@]}"; do
    for pc in "$d"/*.pc; do
        [ -e "$pc" ] || continue
        case $(basename "$pc") in
        libav*|libsw*|libpostproc*) ;;
        *) [ -e "$pcdir/$(basename "$pc")" ] || ln -s "$pc" "$pcdir/" ;;
        esac
    done
done
export PKG_CONFIG_LIBDIR=$pcdir PKG_CONFIG_PATH=
pkg-config --exists libavformat && fail "pkg-config still finds libavformat"

cmake -S "$src" -B "$build" -G Ninja -DTB_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" \
    > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; fail "configure failed"; }
grep -q "without the movie player" "$build/configure.log" || fail "configure did not say the movie is left out"
grep -q "/platform/MoviePlayer.cpp\|/platform/FfmpegLibrary.cpp" "$build/compile_commands.json" && fail "FFmpeg's sources are compiled"
grep -q "NoMoviePlayer.cpp" "$build/compile_commands.json" || fail "the stand-in player is not compiled"

targets=$(cd "$src" && . ./scripts-common.sh && tb_run_targets)
ninja -C "$build" -j"${TB_JOBS:-4}" $targets > "$build/build.log" 2>&1 ||
    { tail -40 "$build/build.log"; fail "build failed"; }
[ -e "$build/demo/data/op.mpg" ] && fail "the demo has a movie"
grep -q "libavformat" "$build/app/main/tamberin" && fail "the game still names FFmpeg's libraries"

work=$(mktemp -d "${TMPDIR:-/tmp}/tamberin-noffmpeg.XXXXXX")
trap 'rm -rf "$work"' EXIT

# what ./run.sh built is all the installation takes
cmake --install "$build" --prefix "$work/prefix" > "$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install failed after the quick start's targets"; }
for f in bin/tamberin share/man/man6/tamberin.6.gz share/icons/hicolor/256x256/apps/tamberin.png \
    share/tamberin/main.sct share/doc/tamberin/copyright; do
    [ -s "$work/prefix/$f" ] || fail "the installation has no $f"
done
[ -e "$work/prefix/share/tamberin/op.mpg" ] && fail "a movie was installed"

# a fresh settings file asks for the movie; it cannot play, so the title comes before the
# movie's eight seconds could have run
printf 'wait 3000\nshot title.png\nquit\n' > "$work/in.txt"
"$build/app/main/tamberin-play" --config "$work/cfg" --save "$work/save" --input "$work/in.txt" \
    --out "$work/out" --trace "$work/trace.txt" > "$work/play.log" 2>&1 ||
    { cat "$work/play.log"; fail "tamberin-play failed"; }
grep -qx "MovieSwitch=1" "$work/cfg/Tamberin.ini" || fail "the fresh settings do not ask for the movie"
ticks=$(sed -n 's/^title presented:.* ticks \([0-9]*\).*/\1/p' "$work/trace.txt")
[ -n "$ticks" ] || fail "the title was never presented: $(head -5 "$work/trace.txt")"
[ "$ticks" -lt 3000 ] || fail "the title came at $ticks ms"
[ -s "$work/out/title.png" ] || fail "no screenshot of the title"
echo "no-ffmpeg test: configured without FFmpeg, built, installed and started the game and its demo, title at $ticks ms"
