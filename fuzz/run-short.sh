#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer), makes the seed
# corpora with tb-fuzz-seeds and runs every target for a short fixed time, several at once.
#   fuzz/run-short.sh [seconds per target (25)] [targets at once (2)]
# Environment: TB_FUZZ_BUILD (build dir, default build-fuzz; one already configured with
# TB_FUZZ=ON is used as it is), TB_FUZZ_KEEP=1 keeps the corpora
# of earlier runs (build-fuzz/fuzz-run/corpus) instead of starting from the seeds.
# A crash, a sanitizer report, a timeout (10 s per input, 30 s for the story targets) or running out of memory (2 GB) fails
# the run; the input is left in build-fuzz/fuzz-run/artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-25}
par=${2:-2}
build=${TB_FUZZ_BUILD:-$root/build-fuzz}

echo "== fuzz build ($build)"
if grep -qs '^TB_FUZZ:BOOL=ON' "$build/CMakeCache.txt"; then
    : # a build already set up for fuzzing (./test.sh shares its sanitizer build) keeps its settings
else
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DTB_FUZZ=ON -DTB_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTB_BENCH=OFF -DTB_DEMO=OFF >/dev/null
fi
ninja -C "$build" fuzz

work=$build/fuzz-run
rm -rf "$work/seeds" "$work/artifacts" "$work/logs"
[ "${TB_FUZZ_KEEP:-0}" = 1 ] || rm -rf "$work/corpus"
mkdir -p "$work/artifacts" "$work/logs" "$work/corpus"
ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/tb-fuzz-seeds" "$work/seeds"

# target  seed folder  dictionary  [flags]
# (the compiler's and the disassembler's cost grows with their input, and so does libFuzzer's
# own per input: their inputs are kept to 1 KB and 4 KB, which keeps their edge coverage at
# several times the speed)
targets="arc_fuzz:arc:arc
image_fuzz:image:image
unpack_fuzz:unpack:image
mask_fuzz:mask:mask
script_fuzz:script:save
save_fuzz:save:save
sound_fuzz:sound:sound
stream_fuzz:stream:sound
config_fuzz:config:config
story_compiler_fuzz:story:story:-max_len=1024
disasm_fuzz:disasm::-max_len=4096"

run_one() {
    local name=${1%%:*} rest=${1#*:}
    local seeds=${rest%%:*} dict=${rest#*:}
    local flags=${dict#*:}
    [ "$flags" = "$dict" ] && flags=
    dict=${dict%%:*}
    local corpus=$work/corpus/$name
    mkdir -p "$corpus"
    # the story targets run whole frames: a frame that only computes may take seconds here
    local timeout=10
    case $name in script_fuzz|save_fuzz) timeout=30 ;; esac
    local args=(-max_total_time="$secs" -timeout="$timeout" -rss_limit_mb=2048 -malloc_limit_mb=1024 -close_fd_mask=2
                -print_final_stats=1 -artifact_prefix="$work/artifacts/$name-")
    [ -n "$dict" ] && args+=(-dict="$root/fuzz/dict/$dict.dict")
    [ -n "$flags" ] && args+=($flags)
    [ -d "$work/seeds/$seeds" ] || mkdir -p "$work/seeds/$seeds"
    if ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 LSAN_OPTIONS=suppressions=$root/fuzz/lsan.supp \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/fuzz/$name" "${args[@]}" "$corpus" "$work/seeds/$seeds" >"$work/logs/$name.log" 2>&1; then
        echo "ok   $name"
    else
        echo "FAIL $name (log: $work/logs/$name.log)"
    fi
}
export -f run_one
export work build root secs

echo "== fuzzing: ${secs}s per target, $par at once"
results=$(printf '%s\n' "$targets" | xargs -P "$par" -I{} bash -c 'run_one "$@"' _ {})
echo "$results"
printf '%-22s %12s %8s %8s\n' target executions "exec/s" corpus
for t in $targets; do
    name=${t%%:*}
    log=$work/logs/$name.log
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
    rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
    units=$(ls "$work/corpus/$name" 2>/dev/null | wc -l)
    printf '%-22s %12s %8s %8s\n' "$name" "${execs:-0}" "${rate:-0}" "$units"
done
if grep -q '^FAIL' <<<"$results"; then
    echo "== fuzzing found faults; inputs in $work/artifacts"
    grep -h -A30 -E 'ERROR: |runtime error|deadly signal|timeout|out-of-memory' "$work"/logs/*.log | head -120
    exit 1
fi
echo "== fuzzing: no faults"
