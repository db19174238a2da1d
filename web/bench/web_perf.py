#!/usr/bin/env python3
"""Speed and size of the game in a browser, from one run in headless Chromium on a local
server: page load to the title, the engine's and the data's sizes, the CPU while the title
stands idle split by the browser's processes and the page's threads, beside the same figures
for pages that only hold a silent canvas (with and without the same kind of sound) and for the
desktop program on the same title, and the frame passes of the crossfade from the title into
the story.

usage: web_perf.py KIT ENGINE DATA WORK [--play TAMBERIN_PLAY] [--before ENGINE] [--seconds N]
  --play    the native program, measured in a window under Xvfb on the same title
  --before  an older web engine, measured the same way in the same run"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'test'))
import cdp  # noqa: E402

# Pages for what the browser costs by itself: a canvas drawn once through WebGL, then sound fed
# as the engine feeds it (a script processor of 2,048 frames filled on the page's thread), or
# played by the browser alone (a looping buffer source: no page code while it plays).
BASELINE = '''<!doctype html><html><body style="margin:0;background:#000">
<canvas id="c" width="640" height="480" style="width:100vw;height:100vh;display:block"></canvas>
<script>
const gl = document.getElementById('c').getContext('webgl');
gl.clearColor(0.1, 0.1, 0.2, 1); gl.clear(gl.COLOR_BUFFER_BIT);
const [kind, pad] = location.hash.slice(1).split(',');
window.tbReady = true;
// a page that answers a controller listens for one (the browser then polls its devices)
if (pad) window.addEventListener('gamepadconnected', () => {});
if (kind) {
  const ctx = new AudioContext({ latencyHint: 2048 / 44100 });   // as the engine opens its output
  const tone = (i, rate) => 0.1 * Math.sin(2 * Math.PI * 220 * i / rate);
  if (kind === 'processor') {
    const node = ctx.createScriptProcessor(2048, 0, 2);
    let at = 0;
    node.onaudioprocess = (e) => {
      const l = e.outputBuffer.getChannelData(0), r = e.outputBuffer.getChannelData(1);
      for (let j = 0; j < l.length; ++j) l[j] = r[j] = tone(at++, ctx.sampleRate);
    };
    node.connect(ctx.destination);
  } else {
    const buf = ctx.createBuffer(2, ctx.sampleRate, ctx.sampleRate);
    for (let c = 0; c < 2; ++c) { const d = buf.getChannelData(c); for (let j = 0; j < d.length; ++j) d[j] = tone(j, ctx.sampleRate); }
    const src = ctx.createBufferSource();
    src.buffer = buf; src.loop = true; src.connect(ctx.destination); src.start();
  }
}
</script></body></html>'''


# What the page asks of the drawing side: WebGL draw calls (a present draws the frame) and
# animation frames, counted from before the page's own scripts run.
DRAW_COUNTER = '''
window.tbDraws = 0; window.tbAnimationFrames = 0;
for (const C of [WebGLRenderingContext, window.WebGL2RenderingContext].filter(Boolean))
  for (const m of ['drawArrays', 'drawElements']) {
    const f = C.prototype[m];
    C.prototype[m] = function (...a) { tbDraws++; return f.apply(this, a); };
  }
const raf = window.requestAnimationFrame;
window.requestAnimationFrame = function (cb) { tbAnimationFrames++; return raf.call(window, cb); };'''


def threads_cpu(root):
    """{pid: (process kind, {thread name: ns on the processor})} for a process and its descendants,
    from each thread's schedstat (nanoseconds: finer than the clock ticks of /proc/PID/stat)."""
    parent, out = {}, {}
    for d in os.listdir('/proc'):
        if d.isdigit():
            try:
                with open(f'/proc/{d}/stat') as f:
                    parent[int(d)] = int(f.read().rsplit(')', 1)[1].split()[1])
            except OSError:
                pass
    family, todo = set(), [root]
    while todo:
        p = todo.pop()
        family.add(p)
        todo += [c for c, pp in parent.items() if pp == p and c not in family]
    for pid in family:
        try:
            with open(f'/proc/{pid}/cmdline', 'rb') as f:
                # the browser rewrites its processes' command lines into one string
                args = f.read().decode(errors='replace').replace('\0', ' ').split()
            kind = 'browser'
            for a in args:
                if a.startswith('--type='):
                    kind = a[7:]
            for a in args:
                if a.startswith('--utility-sub-type='):
                    kind = a[19:].split('.')[0]   # audio, network, storage ...
            if kind == 'browser' and not os.path.basename(args[0]).startswith('chrom'):
                kind = os.path.basename(args[0])
            threads = {}
            for tid in os.listdir(f'/proc/{pid}/task'):
                with open(f'/proc/{pid}/task/{tid}/comm') as f:
                    name = f.read().strip()
                with open(f'/proc/{pid}/task/{tid}/schedstat') as f:
                    ns = int(f.read().split()[0])
                threads[f'{name}#{tid}'] = ns
            out[pid] = (kind, threads)
        except OSError:
            pass
    return out


def measure(root, seconds):
    """Share of one core per process kind and per thread name over the next seconds."""
    a, t0 = threads_cpu(root), time.time()
    time.sleep(seconds)
    b, dt = threads_cpu(root), time.time() - t0
    kinds, threads = {}, {}
    for pid, (kind, after) in b.items():
        before = a.get(pid, (kind, {}))[1]
        for t, ns in after.items():
            share = (ns - before.get(t, 0)) / 1e9 / dt * 100
            kinds[kind] = kinds.get(kind, 0) + share
            name = kind + ': ' + t.split('#')[0]
            threads[name] = threads.get(name, 0) + share
    return kinds, threads


def size(path):
    if os.path.isfile(path):
        return os.path.getsize(path)
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(path) for f in fs)


def serve(site):
    server = subprocess.Popen([sys.executable, os.path.join(site, 'serve.py'), site, '0'], stdout=subprocess.PIPE,
                              text=True)
    return server, server.stdout.readline().strip()


def to_title(b, url, again=False):
    if again:
        b.reload()
    else:
        b.open('about:blank')
        b.send('Emulation.setDeviceMetricsOverride', width=640, height=480, deviceScaleFactor=1, mobile=False)
        b.send('Page.addScriptToEvaluateOnNewDocument', source=DRAW_COUNTER)
        b.send('Page.navigate', url=url)
    b.wait('window.tb && tb.started', 120)
    # the movie skipped at once, as a player who has seen it would
    b.wait('tb.movie && tb.movie.tbFrames > 5', 60)
    b.click(320, 240)
    b.wait('tb.log.some((l) => l.startsWith("title presented"))', 60)
    time.sleep(8)   # the title's crossfade and its music under way


def game_run(site, seconds, crossfade, silent=False):
    """Load times, the idle title's CPU, and (crossfade) the passes of the fade into the story;
    silent: with the music's level at 0 in the settings (nothing to hear)."""
    server, url = serve(site)
    b = cdp.Browser()
    r = {}
    try:
        to_title(b, url)
        if silent:
            b.eval('''(() => {
                const ini = Module.FS.readdir('/persist/config').filter((d) => d[0] !== '.')
                                .map((d) => `/persist/config/${d}/Tamberin.ini`)[0];
                Module.FS.writeFile(ini, Module.FS.readFile(ini, { encoding: 'utf8' }).replace(/BgmSwitch=\\d/, 'BgmSwitch=0'));
                return new Promise((done) => Module.FS.syncfs(false, done));
            })()''')
            to_title(b, url, again=True)
        since_load = lambda what: b.eval(f'''(() => {{ const l = tb.log.find((l) => l.startsWith("{what}"));
                             return Number(/wall (\\d+)/.exec(l)[1]) - performance.timeOrigin; }})()''')
        r['first'], r['title'] = since_load('first frame presented'), since_load('title presented')
        n0, d0 = b.eval('tb.passes.length'), b.eval('[tbDraws, tbAnimationFrames]')
        r['kinds'], r['threads'] = measure(b.proc.pid, seconds)
        r['passes'] = (b.eval('tb.passes.length') - n0) / seconds
        d1 = b.eval('[tbDraws, tbAnimationFrames]')
        r['draws'], r['frames'] = d1[0] - d0[0], d1[1] - d0[1]
        if crossfade:
            n = b.eval('tb.passes.length')
            b.click(300, 354)   # into the story: a crossfade
            time.sleep(2)
            r['fade'] = sorted(b.eval(f'tb.passes.slice({n}).map((p) => p[1])'))
    finally:
        b.close()
        server.terminate()
        server.wait()
    return r


def baseline_run(folder, kind, seconds):
    server, url = serve(folder)
    b = cdp.Browser()
    try:
        b.open(url + 'baseline.html#' + kind)
        b.wait('window.tbReady', 30)
        # as long after loading as the game's title is measured: the browser's own one-off work
        # in the first half minute of a page (its drawing process's, its collector's) is over
        time.sleep(30)
        return measure(b.proc.pid, seconds)
    finally:
        b.close()
        server.terminate()
        server.wait()


def desktop_run(play, data, work, seconds):
    """The native program in a window under Xvfb on the title (its music on SDL's dummy output,
    which calls the mixer at the pace of a real device), and the X server beside it."""
    if not play or not shutil.which('xvfb-run'):
        return None
    os.makedirs(work + '/desktop', exist_ok=True)
    with open(work + '/desktop/input', 'w') as f:
        f.write(f'wait {int((20 + seconds) * 1000)}\nquit\n')
    env = dict(os.environ, SDL_AUDIODRIVER=os.environ.get('SDL_AUDIODRIVER', 'dummy'))
    p = subprocess.Popen(['xvfb-run', '-a', '-s', '-screen 0 800x600x24', play, '--window', '--data', data,
                          '--config', work + '/desktop/cfg', '--save', work + '/desktop/save',
                          '--input', work + '/desktop/input'], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        time.sleep(14)   # the title (about 9 s in) and its crossfade
        kinds, _ = measure(p.pid, seconds)
    finally:
        p.wait(60)
    return kinds


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('kit')
    ap.add_argument('engine')
    ap.add_argument('data')
    ap.add_argument('work')
    ap.add_argument('--play')
    ap.add_argument('--before')
    ap.add_argument('--seconds', type=float, default=15)
    o = ap.parse_args()
    os.makedirs(o.work, exist_ok=True)
    sites = {'engine': o.work + '/site'}
    if o.before:
        sites['before'] = o.work + '/site-before'
    for name, site in sites.items():
        shutil.rmtree(site, ignore_errors=True)
        subprocess.run([o.kit, 'web', o.data, site, '--engine', o.engine if name == 'engine' else o.before],
                       check=True, stdout=subprocess.DEVNULL)
    base = tempfile.mkdtemp(prefix='tb-baseline-', dir=o.work)
    shutil.copy(os.path.join(sites['engine'], 'serve.py'), base)
    with open(base + '/baseline.html', 'w') as f:
        f.write(BASELINE)

    runs = {}
    runs['after'] = game_run(sites['engine'], o.seconds, True)
    if o.before:
        runs['before'] = game_run(sites['before'], o.seconds, False)
    runs['after, no music'] = game_run(sites['engine'], o.seconds, False, silent=True)
    if o.before:
        runs['before, no music'] = game_run(sites['before'], o.seconds, False, silent=True)
    columns = [(k, runs[k]['kinds'], runs[k]['threads'])
               for k in ('before', 'after', 'before, no music', 'after, no music') if k in runs]
    for kind, label in (('', 'canvas'), ('processor', '+processor'), ('processor,pad', '+processor+pad'),
                        ('source', '+source')):
        columns.append((label, *baseline_run(base, kind, o.seconds)))
    desktop = desktop_run(o.play, o.data, o.work, o.seconds)
    shutil.rmtree(base, ignore_errors=True)

    site, r = sites['engine'], runs['after']
    mb = lambda n: f'{n / 1e6:.1f} MB'
    print(f'page load to the first frame:   {r["first"] / 1000:.2f} s')
    print(f'page load to the title:         {r["title"] / 1000:.2f} s (the movie skipped by a click once playing)')
    print(f'engine: tamberin.wasm {mb(size(site + "/tamberin.wasm"))}, tamberin.js {mb(size(site + "/tamberin.js"))}')
    print(f'data: {mb(size(site + "/data"))} (movie {mb(size(site + "/data/op.webm"))}), font {mb(size(site + "/fonts"))}')
    print(f'\nCPU idle on the title, % of one core over {o.seconds:.0f} s, by process (before/after: the game with its '
          'music, or with the music level at 0; canvas: a page with a silent WebGL canvas; +processor: and a tone fed by a 2,048-frame script '
          'processor at the engine\'s output latency; +pad: and a listener for controllers; +source: a canvas and a tone '
          'looped by the browser alone):')
    kinds = sorted({k for _, c, _ in columns for k in c}, key=lambda k: -max(c.get(k, 0) for _, c, _ in columns))
    print('  ' + ' ' * 14 + ''.join(f'{n:>17}' for n, _, _ in columns))
    for k in kinds:
        if max(c.get(k, 0) for _, c, _ in columns) >= 0.01:
            print(f'  {k:<14}' + ''.join(f'{c.get(k, 0):>17.2f}' for _, c, _ in columns))
    print(f'  {"all":<14}' + ''.join(f'{sum(c.values()):>17.2f}' for _, c, _ in columns))
    print('  threads over 0.05 %:')
    for name, _, threads in columns:
        top = sorted(threads.items(), key=lambda t: -t[1])
        passes = (f' ({runs[name]["passes"]:.1f} frame passes a second; {runs[name]["draws"]} draw calls and '
                  f'{runs[name]["frames"]} animation frames in {o.seconds:.0f} s)' if name in runs else '')
        print(f'    {name}{passes}: ' + ', '.join(f'{t} {v:.2f}' for t, v in top if v >= 0.05))
    if desktop:
        print('desktop program on the same title (window under Xvfb): ' +
              ', '.join(f'{k} {v:.2f}' for k, v in sorted(desktop.items(), key=lambda t: -t[1])))
    fade = r.get('fade')
    if fade:
        print(f'crossfade frame passes:         {len(fade)} in 2 s, median {fade[len(fade) // 2]:.2f} ms, '
              f'95th percentile {fade[len(fade) * 95 // 100]:.2f} ms, max {fade[-1]:.2f} ms')
    return 0


if __name__ == '__main__':
    sys.exit(main())
