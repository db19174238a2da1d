#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, then the test
# suites again under AddressSanitizer and UndefinedBehaviorSanitizer, the sound tests under
# ThreadSanitizer, and a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")"
. ./scripts-common.sh
tb_install
jobs=$(tb_jobs)

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j"$jobs"
echo "== tests"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 900

echo "== sanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTB_SANITIZE=ON -DTB_BENCH=OFF -DTB_DEMO=OFF >/dev/null
ninja -C build-asan -j"$jobs"
echo "== tests under sanitizers"
# the end-to-end tests play the demo data the normal build made
TB_DEMO_DATA="$PWD/build/demo/data" \
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 1200 -LE slow
echo "== thread sanitizer build (sound)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTB_TSAN=ON -DTB_BENCH=OFF -DTB_DEMO=OFF >/dev/null
ninja -C build-tsan -j"$jobs" tests_sound
echo "== sound tests under ThreadSanitizer"
TSAN_OPTIONS=halt_on_error=1 ./build-tsan/tests/tests_sound --gtest_brief=1
echo "== fuzzing"
fuzz/run-short.sh 20 "$jobs"
echo "== all tests passed"
