#!/usr/bin/env bash
# Measures every fuzz target once: a fixed time each on one core, from the seeds alone (a
# fresh corpus), and prints executions a second with the final coverage (cov) and features
# (ft) libFuzzer reports.
#   fuzz/measure.sh BIN_DIR [seconds per target (60)] [targets at once (4)]
# BIN_DIR holds the targets and tb-fuzz-seeds (build-san/fuzz, or a copy kept from an earlier
# build to compare with). Output: one line per target, "target exec/s execs cov ft". The
# targets get run-short.sh's input limits; TB_MEASURE_NO_FLAGS=1 runs them without (targets
# from before the limits).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$1" && pwd)
secs=${2:-60}
par=${3:-4}
work=$(mktemp -d "${TMPDIR:-/tmp}/tb-measure.XXXXXX")
trap '[ -e "$work/keep" ] || rm -rf "$work"' EXIT
ASAN_OPTIONS=detect_leaks=0 "$bin/tb-fuzz-seeds" "$work/seeds" >/dev/null

targets="arc_fuzz:arc:arc image_fuzz:image:image unpack_fuzz:unpack:image mask_fuzz:mask:mask
script_fuzz:script:save save_fuzz:save:save sound_fuzz:sound:sound stream_fuzz:stream:sound
config_fuzz:config:config story_compiler_fuzz:story:story:-max_len=1024 disasm_fuzz:disasm::-max_len=4096"

one() {
    local name=${1%%:*} rest=${1#*:}
    local seeds=${rest%%:*} dict=${rest#*:}
    local flags=${dict#*:}
    [ "$flags" = "$dict" ] && flags=
    [ "${TB_MEASURE_NO_FLAGS:-0}" = 1 ] && flags=
    dict=${dict%%:*}
    mkdir -p "$work/corpus/$name" "$work/seeds/$seeds"
    local args=(-max_total_time="$secs" -timeout=30 -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1
                -artifact_prefix="$work/$name-")
    [ -n "$dict" ] && args+=(-dict="$root/fuzz/dict/$dict.dict")
    [ -n "$flags" ] && args+=($flags)
    ASAN_OPTIONS=detect_leaks=0 "$bin/$name" "${args[@]}" "$work/corpus/$name" "$work/seeds/$seeds" \
        >"$work/$name.log" 2>&1 || true
    local log=$work/$name.log
    local rate execs last
    rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
    last=$(grep -E '^#[0-9]+' "$log" | grep -o 'cov: [0-9]* ft: [0-9]*' | tail -1)
    # a run that stopped early says why (its input is in the log's folder, kept)
    local why
    why=$(grep -m1 -oE 'ERROR: libFuzzer: [a-z-]+|ERROR: AddressSanitizer: [a-z-]+|runtime error|deadly signal' "$log" || true)
    printf '%-20s %8s %10s %s%s\n' "$name" "${rate:-0}" "${execs:-0}" "${last:-cov: ? ft: ?}" "${why:+  STOPPED: $why (log $log)}"
    [ -z "$why" ] || touch "$work/keep"
}
export -f one
export work bin secs root TB_MEASURE_NO_FLAGS
printf '%s\n' $targets | xargs -P "$par" -I{} bash -c 'one "$@"' _ {} | sort
