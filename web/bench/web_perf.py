#!/usr/bin/env python3
"""Speed and size of the game in a browser, from one run in headless Chromium on a local
server: page load to the title, the engine's and the data's sizes, the browser's CPU while the
title stands idle (all its processes: page, sound, drawing), and the frame passes of the
crossfade from the title into the story.

usage: web_perf.py KIT ENGINE DATA WORK"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'test'))
import cdp  # noqa: E402


def tree_cpu(pid):
    """CPU seconds of a process and all its descendants."""
    tick = os.sysconf('SC_CLK_TCK')
    children, total = {}, 0.0
    stats = {}
    for d in os.listdir('/proc'):
        if d.isdigit():
            try:
                with open(f'/proc/{d}/stat') as f:
                    fields = f.read().rsplit(')', 1)[1].split()
                stats[int(d)] = (int(fields[1]), (int(fields[11]) + int(fields[12])) / tick)
            except OSError:
                pass
    for p, (ppid, _) in stats.items():
        children.setdefault(ppid, []).append(p)
    todo = [pid]
    while todo:
        p = todo.pop()
        total += stats.get(p, (0, 0.0))[1]
        todo += children.get(p, [])
    return total


def size(path):
    if os.path.isfile(path):
        return os.path.getsize(path)
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(path) for f in fs)


def main():
    kit, engine, data, work = sys.argv[1:5]
    site = work + '/site'
    subprocess.run([kit, 'web', data, site, '--engine', engine], check=True, stdout=subprocess.DEVNULL)
    server = subprocess.Popen([sys.executable, site + '/serve.py', site, '0'], stdout=subprocess.PIPE, text=True)
    url = server.stdout.readline().strip()
    b = cdp.Browser()
    try:
        b.open('about:blank')
        b.send('Emulation.setDeviceMetricsOverride', width=640, height=480, deviceScaleFactor=1, mobile=False)
        b.send('Page.navigate', url=url)
        b.wait('window.tb && tb.started', 120)
        # the movie skipped at once, as a player who has seen it would
        b.wait('tb.movie && tb.movie.tbFrames > 5', 60)
        b.click(320, 240)
        b.wait('tb.log.some((l) => l.startsWith("title presented"))', 60)
        since_load = lambda what: b.eval(f'''(() => {{ const l = tb.log.find((l) => l.startsWith("{what}"));
                             return Number(/wall (\\d+)/.exec(l)[1]) - performance.timeOrigin; }})()''')
        to_first, to_title = since_load('first frame presented'), since_load('title presented')
        time.sleep(8)   # the title's crossfade and its music under way
        b.send('Performance.enable')
        task = lambda: {m['name']: m['value'] for m in b.send('Performance.getMetrics')['metrics']}['TaskDuration']
        c0, k0, t0 = tree_cpu(b.proc.pid), task(), time.time()
        time.sleep(10)
        idle = (tree_cpu(b.proc.pid) - c0) / (time.time() - t0)
        page = (task() - k0) / (time.time() - t0)
        passes = b.eval('tb.passes.length')
        b.click(300, 354)   # into the story: a crossfade
        time.sleep(2)
        fade = b.eval(f'tb.passes.slice({passes}).map((p) => p[1])')
    finally:
        b.close()
        server.terminate()
    fade.sort()
    mb = lambda n: f'{n / 1e6:.1f} MB'
    print(f'page load to the first frame:   {to_first / 1000:.2f} s')
    print(f'page load to the title:         {to_title / 1000:.2f} s (the movie skipped by a click once playing)')
    print(f'engine: tamberin.wasm {mb(size(site + "/tamberin.wasm"))}, tamberin.js {mb(size(site + "/tamberin.js"))}')
    print(f'data: {mb(size(site + "/data"))} (movie {mb(size(site + "/data/op.webm"))}), font {mb(size(site + "/fonts"))}')
    print(f'CPU idle on the title:          {idle * 100:.1f} % of a core (all browser processes, music playing)')
    print(f"  of it the page's own thread:  {page * 100:.1f} % (frame passes and the sound's callbacks)")
    if fade:
        print(f'crossfade frame passes:         {len(fade)} in 2 s, median {fade[len(fade) // 2]:.2f} ms, '
              f'95th percentile {fade[len(fade) * 95 // 100]:.2f} ms, max {fade[-1]:.2f} ms')
    return 0


if __name__ == '__main__':
    sys.exit(main())
