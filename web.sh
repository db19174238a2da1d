#!/usr/bin/env bash
# Installs what is missing, builds the game for a browser into build-web/, exports the demo
# and serves it at http://127.0.0.1:8000/ (with the headers its threads need).
set -euo pipefail
cd "$(dirname "$0")"
. ./scripts-common.sh
tb_install
jobs=$(tb_jobs)
# the native build makes the demo's data and the kit that exports it
cmake -S . -B build -G Ninja "${TB_CONFIG_NORMAL[@]}" >/dev/null
ninja -C build -j"$jobs" tamberin-kit demo
tb_build_web
site=build-web/site
./build/kit/tamberin-kit web build/demo/data "$site" --engine build-web/web
echo "The demo plays at the address below (Ctrl+C stops the server):"
exec python3 "$site/serve.py" "$site" "${TB_WEB_PORT:-8000}"
