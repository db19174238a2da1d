#!/bin/bash
# The frame loop's pace in a real window under Xvfb against the headless run: sixty story
# commands that draw nothing, the logo's hand-over to the title, the processor's share on the
# title (several runs: the machine is shared) and, full screen on a 4K screen, while paging
# through the story (the sharp scale drawn by the processor).
#
#   bench/frame-pace.sh [BUILD_DIR] [RUNS]     (default: build-perf beside this script's folder, 3)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-perf}
runs=${2:-3}
data=$build/app/main
play=$data/tamberin-play
[ -x "$play" ] || { echo "no $play: build tamberin-play and demo first" >&2; exit 2; }
command -v xvfb-run > /dev/null || { echo "xvfb-run missing" >&2; exit 2; }
work=$(mktemp -d /tmp/tamberin-pace.XXXXXX)
trap 'rm -rf "$work"' EXIT
hz=$(getconf CLK_TCK)
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
xrun() { xvfb-run -a -s "-screen 0 $1x24" "${@:2}"; }
settings() {   # settings DIR FULLSCREEN
    mkdir -p "$1/cfg"
    printf '[Path]\nDataPath=%s/\nVoicePath=%s/\nSaveDataPath=%s/\n[Config]\nFullScreen=%s\nMovieSwitch=0\nTextSpeed=0\n' \
        "$data" "$data" "$1/save" "$2" > "$1/cfg/Tamberin.ini"
}
ticks() { sed -n "s/^$1: wall [0-9]* ms, ticks \([0-9]*\).*/\1/p" "$2" | head -1; }

# ---- sixty commands that draw nothing -----------------------------------------------------
# a story of 2,000 of them; each completed command is a trace line. Counted at two moments of
# the run (the input's quit), the difference is the window's rate, which gives sixty's time.
{
    printf 'string t[32] = "abc"\nvar n\nblock main\n'
    for ((i = 0; i < 2000; ++i)); do printf ' n = StrLength(t)\n'; done
    printf ' ShowWindow\n > done##\n page\nend\n'
} > "$work/many.story"
count() {   # count QUIT_MS: commands done when the run quits
    printf 'wait %s\nquit\n' "$1" > "$work/many.txt"
    xrun 1024x768 "$play" --window --data "$data" --story "$work/many.story" --input "$work/many.txt" \
        --trace "$work/many.trace" > /dev/null 2>&1
    grep -c ' StrLength$' "$work/many.trace"
}
echo "sixty commands that draw nothing, in a window (rate between 0.4 s and 1.4 s of the run):"
for ((r = 1; r <= runs; ++r)); do
    a=$(count 400)
    b=$(count 1400)
    awk -v a="$a" -v b="$b" -v r="$r" 'BEGIN {if (b > a) printf "  run %d: %d commands a second: sixty in %.0f ms\n", r, b - a, 60000 / (b - a)}'
done

# ---- the logo's hand-over to the title ---------------------------------------------------------
printf 'wait 8000\nquit\n' > "$work/logo.txt"
settings "$work/h" 0
"$play" --config "$work/h/cfg" --save "$work/h/save" --input "$work/logo.txt" --trace "$work/h.trace" > /dev/null 2>&1
h=$(($(ticks "title presented" "$work/h.trace") - $(ticks "first frame presented" "$work/h.trace")))
echo "logo to title (program clock from the first presented frame): headless $h ms; in a window:"
for ((r = 1; r <= runs; ++r)); do
    settings "$work/w$r" 0
    xrun 1024x768 "$play" --window --config "$work/w$r/cfg" --save "$work/w$r/save" --input "$work/logo.txt" \
        --trace "$work/w$r.trace" > /dev/null 2>&1
    w=$(($(ticks "title presented" "$work/w$r.trace") - $(ticks "first frame presented" "$work/w$r.trace")))
    echo "  run $r: $w ms ($((w - h)) ms from the headless time)"
done

# ---- CPU on the title and, full screen at 4K, paging through the story -----------------------
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2> /dev/null; }
now_ms() { date +%s%3N; }
measure() {   # measure LABEL SCREEN FULLSCREEN INPUT FROM_S TO_S
    local label=$1 screen=$2 full=$3 input=$4 from=$5 to=$6 dir="$work/c$RANDOM"
    settings "$dir" "$full"
    xrun "$screen" "$play" --window --config "$dir/cfg" --save "$dir/save" --input "$input" > /dev/null 2>&1 &
    local x=$! pid="" i
    for ((i = 0; i < 100; ++i)); do
        sleep 0.1
        pid=$(pgrep -n -f -- "^$play --window --config $dir/cfg" || true)
        [ -n "$pid" ] && break
    done
    [ -n "$pid" ] || { echo "  $label: did not start"; wait $x; return; }
    local t0 c0 c1 w0 w1
    t0=$(now_ms)
    while (($(now_ms) - t0 < from * 1000)); do sleep 0.05; done
    c0=$(cpu_ticks "$pid")
    w0=$(now_ms)
    while (($(now_ms) - t0 < to * 1000)); do sleep 0.05; done
    c1=$(cpu_ticks "$pid")
    w1=$(now_ms)
    wait $x
    awk -v c=$((c1 - c0)) -v w=$((w1 - w0)) -v hz="$hz" -v l="$label" \
        'BEGIN {printf "  %s: %.2f %% of one core (%d ticks over %.1f s)\n", l, 100 * c / hz / (w / 1000), c, w / 1000}'
}
printf 'wait 40000\nquit\n' > "$work/title.txt"
{
    echo "wait 9000"
    echo "click 346 354"
    echo "wait 4000"
    for ((i = 0; i < 20; ++i)); do echo "click 320 240"; echo "wait 1500"; done
    echo "quit"
} > "$work/paging.txt"
echo "CPU of the program in a window ($hz ticks a second; the machine is shared, so each run differs):"
for ((r = 1; r <= runs; ++r)); do measure "on the title, 800x600 screen, run $r" 800x600 0 "$work/title.txt" 10 40; done
for ((r = 1; r <= runs; ++r)); do
    measure "paging, full screen 3840x2160 (sharp scale), run $r" 3840x2160 1 "$work/paging.txt" 14 40
done
