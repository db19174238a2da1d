#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, then the test
# suites again under AddressSanitizer and UndefinedBehaviorSanitizer, the sound tests under
# ThreadSanitizer, and a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")"
. ./scripts-common.sh
tb_install
jobs=$(tb_jobs)
started=$SECONDS
times=()
phase() { times+=("$(printf '%-34s %4d s' "$1" $((SECONDS - mark)))"); mark=$SECONDS; }
mark=$SECONDS

echo "== build"
cmake -S . -B build -G Ninja "${TB_CONFIG_NORMAL[@]}" >/dev/null
ninja -C build -j"$jobs"
phase "build"
echo "== tests"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 900
phase "tests"
echo "== web build"
tb_build_web
phase "web build"
echo "== browser tests"
ctest --test-dir build-web --output-on-failure --timeout 900
phase "browser tests"

# One clang build serves the sanitizer suites and the fuzz targets: ASan+UBSan at -O1 with the
# fuzzers' coverage. asserts stay on.
echo "== sanitizer build (test suites and fuzz targets)"
cmake -S . -B build-san -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTB_SANITIZE=ON -DTB_FUZZ=ON -DTB_BENCH=OFF -DTB_DEMO=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" >/dev/null
ninja -C build-san -j"$jobs"
phase "sanitizer build"
echo "== tests under sanitizers"
# the end-to-end tests play the demo data the normal build made
TB_DEMO_DATA="$PWD/build/demo/data" \
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-san --output-on-failure -j"$jobs" --timeout 1200 -LE slow
phase "tests under sanitizers"
echo "== thread sanitizer build (sound)"
cmake -S . -B build-tsan -G Ninja "${TB_CONFIG_NORMAL[@]}" -DTB_TSAN=ON -DTB_BENCH=OFF -DTB_DEMO=OFF >/dev/null
ninja -C build-tsan -j"$jobs" tests_sound
phase "thread sanitizer build"
echo "== sound tests under ThreadSanitizer"
TSAN_OPTIONS=halt_on_error=1 ./build-tsan/tests/tests_sound --gtest_brief=1
phase "sound tests under ThreadSanitizer"
echo "== fuzzing"
# 30 s a target: the targets run at -O1 here, so they get a little longer than the 20 s they had at -O2
TB_FUZZ_BUILD="$PWD/build-san" fuzz/run-short.sh 30 "$jobs"
phase "fuzzing"
printf '%s\n' "${times[@]}"
echo "== all tests passed in $((SECONDS - started)) s"
