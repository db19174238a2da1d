#!/bin/bash
# Whole-program figures of tamberin-play on the demo data: start-up to the first presented
# frame and to the title, resident memory at the title and over an hour of virtual play
# (headless backend), and CPU use of the real program in a window under Xvfb on the title, on
# a page waiting for a click and while paging through the story.
#
#   bench/whole-program.sh [BUILD_DIR]      (default: build-perf beside this script's folder)
#
# The build directory must have the demo target built (its app/main/ holds the data beside
# the executable). Needs /usr/bin/time, xvfb-run for the CPU part (skipped without it).
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-perf}
data=$build/app/main
play=$data/tamberin-play
[ -x "$play" ] || { echo "no $play: build tamberin-play and demo first" >&2; exit 2; }
work=$(mktemp -d /tmp/tamberin-whole.XXXXXX)
trap 'rm -rf "$work"' EXIT
hz=$(getconf CLK_TCK)

now_ms() { date +%s%3N; }
# utime+stime of a process, in clock ticks
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null; }
rss_kb() { awk '/^VmRSS/{print $2}' "/proc/$1/status" 2>/dev/null; }
median() { sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }
run_play() {   # run_play NAME INPUT [extra args] &: a fresh config and save folder each time
    local name=$1 input=$2
    shift 2
    mkdir -p "$work/$name"
    # run in the background (&): exec keeps the process id the caller sampled
    exec "$play" --data "$data" --config "$work/$name/cfg" --save "$work/$name/save" --input "$input" \
        --trace "$work/$name/trace.txt" "$@" 2>/dev/null
}

echo "machine: $(nproc) x $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"

# ---- start-up (headless) -------------------------------------------------------------
printf 'wait 9000\nquit\n' > "$work/start.txt"
first=() title=()
for i in 1 2 3 4 5; do
    t0=$(now_ms)
    /usr/bin/time -v -o "$work/time$i.txt" "$play" --data "$data" --config "$work/s$i/cfg" --save "$work/s$i/save" \
        --input "$work/start.txt" --trace "$work/s$i.trace" 2>/dev/null
    f=$(sed -n 's/^first frame presented: wall \([0-9]*\) ms.*/\1/p' "$work/s$i.trace")
    t=$(sed -n 's/^title presented: wall \([0-9]*\) ms.*/\1/p' "$work/s$i.trace")
    [ -n "$f" ] && first+=($((f - t0)))
    [ -n "$t" ] && title+=($((t - t0)))
done
echo "start-up, headless (median of 5, wall clock from exec):"
echo "  first presented frame: $(printf '%s\n' "${first[@]}" | median) ms"
echo "  title presented:       $(printf '%s\n' "${title[@]}" | median) ms  (the logo and opening steps run on the virtual clock)"
echo "  peak resident (9 s of virtual time): $(awk -F: '/Maximum resident/{gsub(/ /,"",$2); print $2}' "$work/time1.txt") kB"

# ---- memory (headless) --------------------------------------------------------------
# an hour on the title, then an hour of play: start the story, click through it (a click every
# 2 s of virtual time at the title's first button, which also advances pages and picks choices)
{
    echo "wait 10000"
    for ((i = 0; i < 1800; ++i)); do echo "click 346 354"; echo "wait 2000"; done
    echo "quit"
} > "$work/hour.txt"
sample_rss() {   # sample_rss PID OUT: every 0.2 s until the process ends
    while kill -0 "$1" 2>/dev/null; do
        echo "$(now_ms) $(rss_kb "$1")" >> "$2"
        sleep 0.2
    done
}
printf 'wait 3600000\nquit\n' > "$work/idle-hour.txt"
run_play idle "$work/idle-hour.txt" & pid=$!
sample_rss $pid "$work/idle.rss"
wait $pid
run_play hour "$work/hour.txt" & pid=$!
sample_rss $pid "$work/hour.rss"
wait $pid
awk 'NF==2 && $2>0 {n++; v[n]=$2; if ($2>max) max=$2} END {q=int(n/4); if (q<1) q=1; printf "resident memory on the title: %d kB at the first quarter of an hour there, %d kB at the end (max %d kB, %d samples)\n", v[q], v[n], max, n}' "$work/idle.rss"
awk 'NF==2 && $2>0 {n++; v[n]=$2; if ($2>max) max=$2} END {q=int(n/4); if (q<1) q=1; printf "resident memory over an hour of play: %d kB at the first quarter, %d kB at the end (max %d kB, %d samples)\n", v[q], v[n], max, n}' "$work/hour.rss"

# ---- CPU in a window (SDL under Xvfb, real clock) --------------------------------------
if ! command -v xvfb-run > /dev/null; then
    echo "xvfb-run missing: CPU figures skipped"
    exit 0
fi
# timeline (real ms): the title from about 9 s; measure 12..42 s; start the story at 42 s;
# the first page is written by 45 s; measure it waiting 46..76 s; then a click every 1.5 s,
# paging through the story (writing, page turns and their transitions) 76..106 s.
{
    echo "wait 42000"
    echo "click 346 354"
    echo "wait 34000"
    for ((i = 0; i < 20; ++i)); do echo "click 320 240"; echo "wait 1500"; done
    echo "wait 500"
    echo "quit"
} > "$work/window.txt"
SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} xvfb-run -a -s "-screen 0 800x600x24" \
    "$play" --window --data "$data" --config "$work/win/cfg" --save "$work/win/save" --input "$work/window.txt" \
    --trace "$work/win.trace" 2>/dev/null &
xpid=$!
pid=""
for ((i = 0; i < 100; ++i)); do
    sleep 0.1
    # the program itself, not the xvfb-run shell that carries the same arguments
    pid=$(pgrep -n -f -- "^$play --window --data $data --config $work/win/cfg" || true)
    [ -n "$pid" ] && break
done
[ -n "$pid" ] || { echo "tamberin-play did not start under Xvfb"; wait $xpid; exit 1; }
t0=$(now_ms)
sample_cpu() {   # sample_cpu FROM_S TO_S LABEL: share of one core between the two moments
    local from=$1 to=$2 label=$3
    while (($(now_ms) - t0 < from * 1000)); do sleep 0.05; done
    local c0 w0 c1 w1
    c0=$(cpu_ticks "$pid")
    w0=$(now_ms)
    while (($(now_ms) - t0 < to * 1000)); do sleep 0.05; done
    c1=$(cpu_ticks "$pid")
    w1=$(now_ms)
    [ -n "$c0" ] && [ -n "$c1" ] &&
        awk -v c=$((c1 - c0)) -v w=$((w1 - w0)) -v hz="$hz" -v l="$label" \
            'BEGIN {printf "  %-36s %6.2f %% of one core (%d ticks over %.1f s)\n", l, 100 * c / hz / (w / 1000), c, w / 1000}'
}
echo "CPU of the real program (SDL under Xvfb, $hz ticks a second):"
sample_cpu 12 42 "on the title"
sample_cpu 46 76 "on a page waiting for a click"
sample_cpu 76 106 "paging (writing, page turns, fades)"
wait $xpid
grep -h "title presented" "$work/win.trace" | sed 's/^/  window run: /'
