# Shared by run.sh and test.sh: install what is missing (Debian packages only), then configure.
TB_PACKAGES="build-essential cmake ninja-build pkg-config libsdl2-dev libvorbis-dev libfreetype-dev \
libfontconfig1-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libpng-dev \
fonts-ipafont-gothic libgtest-dev libbenchmark-dev clang libclang-rt-14-dev xvfb xauth imagemagick xdotool lua5.4 espeak-ng \
libespeak-ng-dev libimagequant-dev libmecab-dev mecab-ipadic-utf8 desktop-file-utils appstream dpkg-dev file lintian \
emscripten chromium ffmpeg python3"

tb_install() {
    local missing=()
    for p in $TB_PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The normal build: optimised, with line tables for backtraces (full debug information is a
# Debug build's).
TB_CONFIG_NORMAL=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
                  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")

# What ./run.sh builds: the programs, the demo, and what the installation takes besides (icons,
# manual pages), so that installing or packaging can follow at once.
tb_run_targets() { echo tamberin tamberin-kit tamberin-play install-files $( [ -f demo/CMakeLists.txt ] && echo demo ); }

tb_jobs() { nproc 2>/dev/null || echo 2; }

# The browser build (./web.sh and ./test.sh): the libraries built with emcc from Debian's
# sources (cached outside the tree, web/build-libs.sh), then the engine into build-web/.
tb_build_web() {
    export NODE_PATH=/usr/share/nodejs   # emcc's JS optimiser needs Debian's node modules
    local libs
    libs=$(web/build-libs.sh)
    emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 \
        -DCMAKE_C_FLAGS_RELEASE=-O2 -DTB_WEB_LIBS="$libs" -DTB_BENCH=OFF -DTB_DEMO=OFF >/dev/null
    ninja -C build-web -j"$(tb_jobs)"
}
