#!/usr/bin/env python3
"""The exported demo played in headless Chromium: the title as the native program draws it,
music heard, clicks and keys reaching the story, a save that survives a reload and loads, and
a page that logs no error.

usage: web_demo.py KIT ENGINE PLAY DATA WORK   (the demo is exported with KIT from DATA with the web
engine in ENGINE; PLAY, the native headless runner, draws the reference frame)"""
import os
import subprocess
import sys
import time

import cdp
import png

SAVE = '/persist/data/tamberin/SaveData/data05.sav'   # slot 4
failures = []


def check(ok, what):
    print(('ok   ' if ok else 'FAIL ') + what, flush=True)
    if not ok:
        failures.append(what)


def serve(site):
    proc = subprocess.Popen([sys.executable, os.path.join(site, 'serve.py'), site, '0'], stdout=subprocess.PIPE,
                            text=True)
    return proc, proc.stdout.readline().strip()


def native_title(play, data, work):
    """The native headless program's frame on the title, long after it came up."""
    os.makedirs(work + '/native/config', exist_ok=True)
    with open(work + '/native/input', 'w') as f:
        f.write('wait 25000\nshot title.png\nquit\n')
    subprocess.run([play, '--data', data, '--config', work + '/native/config', '--save', work + '/native/save',
                    '--input', work + '/native/input', '--out', work + '/native'], check=True, timeout=300,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return png.read(work + '/native/title.png')


def open_game(b, url):
    # one CSS pixel a frame pixel: page positions are frame positions
    b.open('about:blank')
    b.send('Emulation.setDeviceMetricsOverride', width=640, height=480, deviceScaleFactor=1, mobile=False)
    b.send('Page.navigate', url=url)
    b.wait('window.tb && tb.started', 120, 'the engine to start')


def at_title(b):
    b.wait('tb.log.some((l) => l.startsWith("title presented"))', 120, 'the title')
    time.sleep(9)   # the logo and the title's own crossfade


def shot(b, work, name):
    b.screenshot(f'{work}/{name}.png')
    return png.read(f'{work}/{name}.png')


def music_level(b, seconds=2.0):
    """Peak of what SDL hands Web Audio, sampled for a while."""
    b.eval('''(() => {
        const a = Module.SDL2 && Module.SDL2.audio, ctx = Module.SDL2 && Module.SDL2.audioContext;
        if (!a || !ctx || !a.scriptProcessorNode) return;
        tb.analyser = ctx.createAnalyser();
        a.scriptProcessorNode.connect(tb.analyser);
        tb.peak = 0;
        const buf = new Float32Array(tb.analyser.fftSize);
        tb.sampler = setInterval(() => {
            tb.analyser.getFloatTimeDomainData(buf);
            for (const v of buf) tb.peak = Math.max(tb.peak, Math.abs(v));
        }, 50);
    })()''')
    time.sleep(seconds)
    return b.eval('(clearInterval(tb.sampler), tb.peak || 0)')


def main():
    kit, engine, play, data, work = sys.argv[1:6]
    os.makedirs(work, exist_ok=True)
    site = work + '/site'
    subprocess.run([kit, 'web', data, site, '--engine', engine], check=True, timeout=600)
    native = native_title(play, data, work)
    server, url = serve(site)
    b = cdp.Browser()
    try:
        # the opening movie plays through the browser's video element, drawn into the frame
        open_game(b, url)
        b.wait('tb.movie && tb.movie.tbFrames > 30', 60, 'the movie to play')
        movie = shot(b, work, 'movie')
        check(png.mean_diff(movie, (640, 480, [bytes(640 * 3)] * 480)) > 20, 'the movie is drawn into the frame')
        check(0 < b.eval('tb.movie.volume') <= 1, 'the movie plays at the music volume')
        b.click(320, 240)
        b.wait('tb.log.some((l) => l.startsWith("title presented"))', 5, 'the title after a click on the movie')
        check(bool(b.eval('tb.movie.paused && tb.movie.currentTime < 7')), 'a click skips the movie')
        b.eval('window.tbOld = 1')
        b.reload()
        b.wait('!window.tbOld && window.tb && tb.started', 120, 'the engine to start again')
        t0 = time.time()
        at_title(b)
        print(f'page load to the title (the movie played through): {time.time() - t0 - 9:.1f} s')
        title = shot(b, work, 'title')
        # the stars twinkle and a meteor crosses: the buttons' corner holds still
        check(png.mean_diff(title, native, (420, 330, 640, 480)) < 2.0, 'the title shows as the native program draws it')
        check(png.mean_diff(title, native) < 12.0, 'the whole title frame is close to the native one')
        level = music_level(b)
        check(level > 0.01, f'the title music reaches Web Audio (peak {level:.3f})')

        b.click(300, 354)   # start
        time.sleep(4)
        page1 = shot(b, work, 'page1')
        check(png.mean_diff(page1, title) > 10, 'a click on the title starts the story')
        b.key('Enter', 'Enter', 13)
        time.sleep(2)
        page2 = shot(b, work, 'page2')
        check(png.mean_diff(page2, page1, (0, 300, 640, 480)) > 1, 'Enter goes on to the next page')

        saves = b.eval('tb.saves')
        b.move(166, 60)
        b.move(166, 16)
        time.sleep(0.5)
        b.click(166, 16)    # save
        time.sleep(1.5)
        b.click(300, 238)   # slot 4
        time.sleep(1)
        b.click(286, 242)   # yes
        time.sleep(2)
        saved = shot(b, work, 'saved')
        b.wait(f'tb.saves > {saves}', 20, 'the save to reach IndexedDB')
        check(bool(b.eval(f'!!Module.FS.analyzePath("{SAVE}").exists')), 'the save is written')

        b.eval('window.tbOld = 1')
        b.reload()
        b.wait('!window.tbOld && window.tb && tb.started', 120, 'the engine to start again')
        check(bool(b.eval(f'!!Module.FS.analyzePath("{SAVE}").exists')), 'the save is there after a reload')
        at_title(b)
        b.click(540, 354)   # load
        time.sleep(1.5)
        b.click(300, 238)   # slot 4
        time.sleep(1)
        b.click(286, 242)   # yes
        time.sleep(5)
        loaded = shot(b, work, 'loaded')
        check(png.mean_diff(loaded, saved, (0, 40, 640, 480)) < 6, 'the save loads at the saved page')
        # on with Control held through both choices to the staff roll
        ending = png.read(os.path.join(data, '../png/ed000.png'))
        b.key_down('Control', 'ControlLeft', 17)
        reached, end = False, time.time() + 120
        while not reached and time.time() < end:
            navy = lambda c: abs(c[0] - 28) < 12 and abs(c[1] - 34) < 12 and abs(c[2] - 79) < 12
            b.move(630, 300)   # off the choice bars, which light up under the pointer
            if navy(b.pixel(40, 160)) and navy(b.pixel(40, 215)):
                b.click(320, 172)   # the first choice
                time.sleep(1)
                continue
            time.sleep(1)
            reached = png.mean_diff(shot(b, work, 'ending'), ending) < 4
        b.key_up('Control', 'ControlLeft', 17)
        check(reached, 'the story plays through both choices to the staff roll')

        # a tab being hidden (as before it closes) writes the system record, which a closed
        # tab's missing shutdown would lose
        system = '/persist/data/tamberin/SaveData/data00.sav'
        saves = b.eval('tb.saves')
        b.eval("Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });"
               "document.dispatchEvent(new Event('visibilitychange'))")
        b.wait(f'tb.saves > {saves}', 20, 'the system record to reach IndexedDB')
        b.eval('window.tbOld = 1')
        b.reload()
        b.wait('!window.tbOld && window.tb && tb.started', 120, 'the engine to start again')
        check(bool(b.eval(f'!!Module.FS.analyzePath("{system}").exists')),
              'the system record written when the page was hidden is there after a reload')
        problems = b.problems()
        check(not problems, 'the page logs no error' + ''.join('\n     ' + p for p in problems))
    finally:
        b.close()
        server.terminate()
    if failures:
        print(f'{len(failures)} failed')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
