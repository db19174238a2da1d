#!/usr/bin/env bash
# Installs what is missing, builds, and plays the demo game in a window.
set -euo pipefail
cd "$(dirname "$0")"
. ./scripts-common.sh
tb_install
cmake -S . -B build -G Ninja "${TB_CONFIG_NORMAL[@]}" >/dev/null
ninja -C build -j"$(tb_jobs)" $(tb_run_targets)
# the demo's data sits beside the executable, as a game's data sits beside its program
exec ./build/app/main/tamberin "$@"
