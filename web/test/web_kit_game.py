#!/usr/bin/env python3
"""A small game made with the kit (one-colour pictures, a three-page story, a manifest title),
exported with `tamberin-kit web` and played in headless Chromium from a plain static server.

usage: web_kit_game.py KIT ENGINE WORK"""
import math
import os
import struct
import subprocess
import sys
import time
import wave

import cdp
import png

TITLE, PAGE1, PAGE2 = (0x40, 0x50, 0x80), (0xC0, 0x30, 0x20), (0x20, 0xC0, 0x30)
STORY = '''
image first = "bg01.bmp" slot 0 at 0, 0
image second = "bg02.bmp" slot 0 at 0, 0

block main
    ShowWindow
    ChangeImage first
    > 一ページ目。##
    page
    ChangeImage second
    > 二ページ目。##
    page
    > 三ページ目。##
    page
end
'''
# the pictures the screens use, each of one colour
PICTURES = [('sg000', 640, 480, (0, 0, 0)), ('sg001', 640, 480, (16, 16, 16)), ('sg002', 640, 480, (240, 240, 224)),
            ('sg004', 32, 32, (255, 255, 255)), ('sg005', 674, 128, (128, 128, 192)),
            ('sg007', 228, 26, (224, 224, 224)), ('sg013', 640, 480, (48, 64, 80)),
            ('sg015', 640, 480, (48, 64, 80)), ('sg014', 580, 118, (96, 80, 64)), ('sg016', 580, 118, (96, 80, 64)),
            ('sg017', 640, 480, TITLE), ('sg018', 180, 528, (160, 160, 240)), ('sg022', 632, 130, (16, 32, 96)),
            ('sg023', 162, 18, (240, 240, 96)), ('sg024', 584, 108, (64, 64, 64)), ('sg025', 128, 137, (30, 90, 30)),
            ('sg026', 768, 140, (192, 64, 64)), ('sg027', 48, 24, (220, 220, 220)),
            ('sg028', 280, 24, (220, 220, 220)), ('bg01', 640, 480, PAGE1), ('bg02', 640, 480, PAGE2)]
failures = []
# A stand-in for the browser's speech synthesis (headless Chromium has no voice: its own fails
# every utterance at once): each utterance takes half a second a character, one after another,
# and ends early when cut off. The page's calls are kept as [text, language, volume, time].
SPEECH_RECORDER = '''
window.tbUtterances = [];
window.tbCancels = 0;
(() => {
  const queue = [];
  let current = null, timer = null;
  const end = (u, kind) => u.dispatchEvent(new Event(kind));
  const next = () => {
    current = queue.shift() || null;
    if (current) timer = setTimeout(() => { const u = current; next(); end(u, 'end'); }, 500 * current.text.length);
  };
  const synth = {
    get speaking() { return current !== null; },
    get pending() { return queue.length > 0; },
    getVoices() { return []; },
    speak(u) {
      tbUtterances.push([u.text, u.lang, u.volume, performance.now()]);
      queue.push(u);
      if (!current) next();
    },
    cancel() {
      tbCancels++;
      clearTimeout(timer);
      const gone = current ? [current, ...queue] : [...queue];
      current = null;
      queue.length = 0;
      for (const u of gone) end(u, 'error');
    },
  };
  Object.defineProperty(window, 'speechSynthesis', { value: synth, configurable: true });
})();'''
VOICES = {'svo0005': 2.0, 'svo0011': 1.5}   # the quit question's voice, the title's call (seconds)


def check(ok, what):
    print(('ok   ' if ok else 'FAIL ') + what, flush=True)
    if not ok:
        failures.append(what)


def make_game(kit, work):
    game, pics = work + '/game', work + '/pictures'
    os.makedirs(game, exist_ok=True)
    os.makedirs(pics, exist_ok=True)
    pack = [kit, 'pack', game + '/graphic.arc']
    for name, w, h, colour in PICTURES:
        png.write_rgb(f'{pics}/{name}.png', w, h, colour)
        subprocess.run([kit, 'image', 'encode', f'{pics}/{name}.png', f'{pics}/{name}.cm', '--format', 'cm',
                        '--bits', '24'], check=True)
        pack.append(f'{name}={pics}/{name}.cm')
    png.write_rgb(f'{pics}/sg006.png', 472, 552, (32, 160, 64))
    subprocess.run([kit, 'image', 'encode', f'{pics}/sg006.png', f'{pics}/sg006.am', '--format', 'am', '--bits', '24'],
                   check=True)
    pack.append(f'sg006={pics}/sg006.am')
    subprocess.run(pack, check=True, stdout=subprocess.DEVNULL)
    with open(pics + '/mask.raw', 'wb') as f:
        f.write(b'\x80' * 256)
    subprocess.run([kit, 'pack', game + '/mask.arc', f'top_to_bottom={pics}/mask.raw'], check=True,
                   stdout=subprocess.DEVNULL)
    # the title's call and the quit question's voice: quiet tones, long enough to tell speech
    # held back behind them
    for name, seconds in VOICES.items():
        with wave.open(f'{pics}/{name}.wav', 'wb') as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(22050)
            w.writeframes(b''.join(struct.pack('<h', int(3000 * math.sin(i * 0.06))) for i in range(int(22050 * seconds))))
    subprocess.run([kit, 'pack', game + '/sysvoice.arc'] + [f'{n}={pics}/{n}.wav' for n in VOICES], check=True,
                   stdout=subprocess.DEVNULL)
    with open(work + '/main.story', 'w', encoding='utf-8') as f:
        f.write(STORY)
    subprocess.run([kit, 'compile', work + '/main.story', game + '/main.sct'], check=True, stdout=subprocess.DEVNULL)
    with open(game + '/game.ini', 'w', encoding='utf-8') as f:
        f.write('[Game]\nId=small-story\nTitle=小さな物語 <test>\n')
    return game


def main():
    kit, engine, work = sys.argv[1:4]
    game = make_game(kit, work)
    site = work + '/site'
    subprocess.run([kit, 'web', game, site, '--engine', engine], check=True)
    check(os.path.exists(site + '/HEADERS.txt'), 'the export says which headers the host must send')
    server = subprocess.Popen([sys.executable, site + '/serve.py', site, '0'], stdout=subprocess.PIPE, text=True)
    try:
        play(server.stdout.readline().strip())
    finally:
        server.terminate()   # a server left running would keep the test's output open
    return 1 if failures else 0


def play(url):
    b = cdp.Browser()
    try:
        b.open('about:blank')
        b.send('Emulation.setDeviceMetricsOverride', width=640, height=480, deviceScaleFactor=1, mobile=False)
        # what reaches the browser's speech synthesis (headless Chromium may have no voice to hear)
        b.send('Page.addScriptToEvaluateOnNewDocument', source=SPEECH_RECORDER)
        b.fake_gamepad()
        b.send('Page.navigate', url=url)
        b.wait('window.tb && tb.started', 120, 'the engine to start')
        title = b.eval('document.title')
        check(title == '小さな物語 <test>', f"the page is titled with the game's manifest title ({title!r})")
        near = lambda c, want: all(abs(p - q) <= 6 for p, q in zip(c, want))
        b.wait('tb.log.some((l) => l.startsWith("title presented"))', 60, 'the title')
        time.sleep(8)
        check(near(b.pixel(100, 100), TITLE), 'the title shows')
        # self-voicing on (V) speaks through the browser's synthesiser, in Japanese
        b.key('v', 'KeyV', 86)
        said = lambda text: f'tbUtterances.some((u) => u[0] === "{text}" && u[1] === "ja-JP")'
        b.wait(said('オン'), 10, 'self-voicing to say it is on')
        b.wait(said('タイトル画面'), 10, 'self-voicing to name the title screen')
        # the browser's controller as the desktop's: the d-pad and the left stick move the title's
        # key cursor (self-voicing names the entry under it)
        b.pad_connect()
        b.wait('tb.log.some((l) => l.startsWith("gamepad connected"))', 10, 'the page to take the controller')
        last = lambda: b.eval('tbUtterances[tbUtterances.length - 1][0]')
        def moves(what, press, entry):
            n = b.eval('tbUtterances.length')
            press()
            try:
                b.wait(f'tbUtterances.length > {n}', 5)
            except AssertionError:
                pass
            check(last() == entry, f"{what} moves the title's cursor to {entry} ({last()!r})")
        moves('the d-pad down', lambda: b.pad_press(13), 'はじめから')
        moves('the d-pad up', lambda: b.pad_press(12), '終了')
        time.sleep(1.5)   # the entry's name said
        # the game has no music: on its title the sound output rests, and a voice wakes it
        state = lambda: b.eval('Module.SDL2.audioContext.state')
        check(state() == 'suspended' and b.eval('Module.tbAudioRests') >= 1,
              f'the sound output rests while nothing is heard ({state()})')
        # A chooses: the quit question comes with its voice, and self-voicing waits for the voice
        pressed = b.eval('performance.now()')
        b.pad_press(0)
        b.wait('Module.SDL2.audioContext.state === "running"', 2, 'a voice to start the sound output again')
        b.wait(said('確認'), 10, 'self-voicing to name the question')
        after = (b.eval('tbUtterances.find((u) => u[0] === "確認")[3]') - pressed) / 1000
        check(after >= VOICES["svo0005"] - 0.3,
              f"A opens the quit question, whose name is said after its voice ({after:.2f} s after A)")
        b.pad_press(1)   # B: no, back to the title
        b.wait('tbUtterances[tbUtterances.length - 1][0] === "タイトル画面"', 10, 'the title again')
        moves('the left stick down', lambda: (b.eval('tbPad.axis(1, 1)'), time.sleep(0.15), b.eval('tbPad.axis(1, 0)')),
              'はじめから')
        # a finger's tap on the first button is a click
        b.tap(300, 354)
        time.sleep(3)
        check(near(b.pixel(320, 100), PAGE1), 'a tap starts the story')
        # the page's text as written (the browser's Japanese voice reads kanji)
        b.wait(said('一ページ目。'), 10, "the page's text to reach the browser's synthesiser")
        cancels = b.eval('tbCancels')
        b.click(320, 300)
        time.sleep(2)
        check(near(b.pixel(320, 100), PAGE2), 'a click turns the page')
        b.wait(said('二ページ目。'), 10, "the next page's text to reach the browser's synthesiser")
        check(b.eval('tbCancels') > cancels, 'the new page cut off the speech of the one before')
        b.pad_press(0)
        try:
            b.wait(said('三ページ目。'), 10)
        except AssertionError:
            pass
        check(b.eval(said('三ページ目。')), "the controller's A turns the page")
        b.key('v', 'KeyV', 86)   # off again
        # the game's full-screen setting (on at first) is the browser's full screen, granted at a click
        # or key; leaving it in the browser switches the game to its window, and F11 back again
        full = lambda: bool(b.eval('!!document.fullscreenElement'))
        check(full(), 'the full-screen setting takes the page to full screen at the first click')
        b.key('F11', 'F11', 122)
        time.sleep(1.5)
        check(not full() and not b.eval('tb.fullScreenWanted'), 'F11 in full screen leaves it, and the game follows')
        # held as a hand holds it: the game switches while the key is down, the browser grants full
        # screen as it comes up
        b.key_down('F11', 'F11', 122)
        time.sleep(0.3)
        b.key_up('F11', 'F11', 122)
        time.sleep(1.5)
        check(full(), 'F11 in the window goes back to full screen')
        # the voice level is the speech's volume, with the gain a voice of that level plays at
        ini = '/persist/config/small-story/Tamberin.ini'
        b.eval(f'''(() => {{
            const t = Module.FS.readFile("{ini}", {{ encoding: 'utf8' }});
            const u = t.replace(/VoiceSwitch=\\d/, 'VoiceSwitch=2').replace(/SelfVoicing=\\d\\n/, '');
            Module.FS.writeFile("{ini}", u + 'SelfVoicing=1\\n');
            return new Promise((done) => Module.FS.syncfs(false, done));
        }})()''')
        b.reload()
        b.wait('window.tb && tb.started', 60, 'the engine to start again')
        b.wait('tb.log.some((l) => l.startsWith("title presented"))', 60, 'the title again')
        # self-voicing on from the settings: the title's name, cut off by the title's call as it
        # begins, and said again after it, as a wave of speech would be
        named = 'tbUtterances.filter((u) => u[0] === "タイトル画面")'
        try:
            b.wait(f'{named}.length >= 2', 15)
        except AssertionError:
            pass
        times = b.eval(f'{named}.map((u) => u[3])')
        check(len(times) == 2 and b.eval('tbCancels') >= 1 and times[1] - times[0] >= 1000 * (VOICES['svo0011'] - 0.3),
              f"speech under way is cut off by a voice and said again after it ({b.eval(named + '.length')} times, "
              f"{b.eval('tbCancels')} cut-offs)")
        volume = b.eval(f'{named}[0][2]')
        check(abs(volume - 10 ** (-1100 / 2000)) < 0.005, f'speech at voice level 2 is as loud as a voice there ({volume:.3f})')
        problems = b.problems()
        check(not problems, 'the page logs no error' + ''.join('\n     ' + p for p in problems))
    finally:
        b.close()
    # a browser that starts sound only after a gesture: the page asks for a click first
    b = cdp.Browser(autoplay=False)
    try:
        b.open(url)
        b.wait('getComputedStyle(document.getElementById("start")).display === "flex"', 60, 'the click-to-start screen')
        check(not b.eval('tb.started'), 'the game waits for a click where the browser wants one for sound')
        b.click(320, 240)
        b.wait('tb.started', 30, 'the game to start after the click')
        time.sleep(1)
        check(b.eval('Module.SDL2.audioContext.state') == 'running', 'after the click the sound runs')
    finally:
        b.close()


if __name__ == '__main__':
    sys.exit(main())
