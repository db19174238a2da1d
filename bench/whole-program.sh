#!/bin/bash
# Whole-program figures of tamberin-play on the demo data: start-up to the first presented
# frame and to the title (headless, and in a real window under Xvfb against a bare SDL window),
# resident and anonymous memory at the title and over an hour of virtual play (headless
# backend), and CPU use of the real program in a window under Xvfb on the title, on a page
# waiting for a click and while paging through the story.
#
#   bench/whole-program.sh [BUILD_DIR]      (default: build-perf beside this script's folder)
#
# The build directory must have the demo target built (its app/main/ holds the data beside
# the executable). Needs /usr/bin/time; Xvfb for the window start-up and xvfb-run for the CPU
# part (each skipped without it).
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
# resident and anonymous kB (the program's own pages: heap, stacks, pixel buffers; no
# mapped files or libraries)
rss_kb() { awk '/^VmRSS/{r=$2} /^RssAnon/{a=$2} END{if (r) print r, a}' "/proc/$1/status" 2>/dev/null; }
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

# ---- start-up in a window (SDL under Xvfb) -------------------------------------------
# exec to the first presented frame, the game (a settings file asking for a window) against a
# bare SDL window that presents one frame through the renderer the game would choose
# (tb-window-baseline), runs alternating, median of 9 each
baseline=$build/bench/tb-window-baseline
if command -v Xvfb > /dev/null && [ -x "$baseline" ]; then
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/xvfb.display" 2> /dev/null &
    xvfb=$!
    for ((i = 0; i < 50; ++i)); do [ -s "$work/xvfb.display" ] && break; sleep 0.1; done
    export DISPLAY=:$(cat "$work/xvfb.display")
    printf 'wait 1000\nquit\n' > "$work/win-start.txt"
    game=() bare=()
    for i in 1 2 3 4 5 6 7 8 9; do
        mkdir -p "$work/ws$i/cfg"
        printf '[Path]\nDataPath=%s/\nVoicePath=%s/\nSaveDataPath=%s/\n[Config]\nFullScreen=0\nMovieSwitch=0\n' \
            "$data" "$data" "$work/ws$i/save" > "$work/ws$i/cfg/Tamberin.ini"
        t0=$(now_ms)
        SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} "$play" --window --config "$work/ws$i/cfg" --save "$work/ws$i/save" \
            --input "$work/win-start.txt" --trace "$work/ws$i.trace" > /dev/null 2>&1
        f=$(sed -n 's/^first frame presented: wall \([0-9]*\) ms.*/\1/p' "$work/ws$i.trace")
        [ -n "$f" ] && game+=($((f - t0)))
        t0=$(now_ms)
        f=$("$baseline" 2> /dev/null | sed -n 's/^first frame presented: wall \([0-9]*\) ms.*/\1/p')
        [ -n "$f" ] && bare+=($((f - t0)))
    done
    kill "$xvfb" 2> /dev/null
    wait "$xvfb" 2> /dev/null
    unset DISPLAY
    g=$(printf '%s\n' "${game[@]}" | median)
    b=$(printf '%s\n' "${bare[@]}" | median)
    echo "start-up in a window (Xvfb, wall clock from exec to the first presented frame, median of 9):"
    echo "  the game: $g ms (runs: ${game[*]})"
    echo "  a bare SDL window: $b ms (runs: ${bare[*]})"
    awk -v g="$g" -v b="$b" 'BEGIN {if (b > 0) printf "  ratio %.2f, the game'"'"'s own part %d ms\n", g / b, g - b}'
else
    echo "Xvfb or $baseline missing: window start-up skipped"
fi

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
memory() {   # memory LABEL FILE: resident and anonymous kB at the first quarter, the end, the peak
    awk -v l="$1" 'NF==3 && $2>0 {n++; r[n]=$2; a[n]=$3; if ($2>rm) rm=$2; if ($3>am) am=$3}
        END {q=int(n/4); if (q<1) q=1;
             printf "%s (%d samples):\n  resident  %d kB at the first quarter, %d kB at the end, peak %d kB\n  anonymous %d kB at the first quarter, %d kB at the end, peak %d kB\n",
                 l, n, r[q], r[n], rm, a[q], a[n], am}' "$2"
}
memory "memory on the title for an hour" "$work/idle.rss"
memory "memory over an hour of play" "$work/hour.rss"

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
echo "  memory on the title in the window: $(rss_kb "$pid" | awk '{printf "resident %d kB, anonymous %d kB", $1, $2}')"
sample_cpu 46 76 "on a page waiting for a click"
sample_cpu 76 106 "paging (writing, page turns, fades)"
wait $xpid
grep -h "title presented" "$work/win.trace" | sed 's/^/  window run: /'
