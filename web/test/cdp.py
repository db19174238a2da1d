"""A small client of headless Chromium's DevTools protocol over --remote-debugging-pipe (no
WebSocket needed): start the browser, open a page, evaluate, send input, take screenshots,
and collect what the page logged and threw."""
import base64
import json
import os
import shutil
import subprocess
import tempfile
import time


FAKE_GAMEPAD = '''(() => {
  const pad = { id: 'Test pad (STANDARD GAMEPAD)', index: 0, connected: true, mapping: 'standard',
                timestamp: performance.now(), axes: [0, 0, 0, 0],
                buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })) };
  let plugged = false;
  navigator.getGamepads = () => [plugged ? pad : null, null, null, null];
  // a real controller's timestamp moves with every change of its state
  const changed = () => { pad.timestamp = performance.now(); };
  window.tbPad = {
    connect() {
      plugged = true;
      changed();
      const e = new Event('gamepadconnected');
      e.gamepad = pad;
      window.dispatchEvent(e);
    },
    button(i, down) { pad.buttons[i] = { pressed: down, touched: down, value: down ? 1 : 0 }; changed(); },
    axis(i, v) { pad.axes[i] = v; changed(); },
  };
})();'''


class Browser:
    def __init__(self, extra_args=(), autoplay=True):
        self.profile = tempfile.mkdtemp(prefix='tb-chromium-')
        r_parent, w_child = os.pipe()   # browser -> us (its fd 4)
        r_child, w_parent = os.pipe()   # us -> browser (its fd 3)
        args = ['chromium', '--headless=new', '--remote-debugging-pipe', '--user-data-dir=' + self.profile,
                '--no-first-run', '--no-default-browser-check',
                '--autoplay-policy=' + ('no-user-gesture-required' if autoplay else 'document-user-activation-required'),
                '--enable-unsafe-swiftshader', '--use-angle=swiftshader', '--window-size=800,600',
                '--disable-background-timer-throttling', '--disable-renderer-backgrounding', *extra_args]
        # the browser's sandbox needs an unprivileged user; as root it must be switched off
        if os.getuid() == 0:
            args.append('--no-sandbox')

        def fds():
            os.dup2(r_child, 3)
            os.dup2(w_child, 4)
        self.proc = subprocess.Popen(args, preexec_fn=fds, pass_fds=(3, 4), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(r_child)
        os.close(w_child)
        self.rfd, self.wfd = r_parent, w_parent
        self.buf = b''
        self.next_id = 0
        self.events = []
        self.session = None

    def close(self):
        try:
            self.send('Browser.close', session=False)
        except Exception:
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        os.close(self.rfd)
        os.close(self.wfd)
        shutil.rmtree(self.profile, ignore_errors=True)

    def _read(self):
        while b'\0' not in self.buf:
            chunk = os.read(self.rfd, 1 << 20)
            if not chunk:
                raise RuntimeError('the browser closed its pipe')
            self.buf += chunk
        msg, self.buf = self.buf.split(b'\0', 1)
        return json.loads(msg)

    def send(self, method, session=True, **params):
        self.next_id += 1
        msg = {'id': self.next_id, 'method': method, 'params': params}
        if session and self.session:
            msg['sessionId'] = self.session
        os.write(self.wfd, json.dumps(msg).encode() + b'\0')
        while True:
            m = self._read()
            if m.get('id') == self.next_id:
                if 'error' in m:
                    raise RuntimeError(f'{method}: {m["error"]}')
                return m.get('result', {})
            if 'method' in m:
                self.events.append(m)

    def open(self, url):
        target = self.send('Target.createTarget', session=False, url='about:blank')['targetId']
        self.session = self.send('Target.attachToTarget', session=False, targetId=target, flatten=True)['sessionId']
        for domain in ('Page', 'Runtime', 'Log'):
            self.send(domain + '.enable')
        self.send('Page.navigate', url=url)

    def reload(self):
        self.send('Page.reload', ignoreCache=True)

    def eval(self, expr):
        r = self.send('Runtime.evaluate', expression=expr, returnByValue=True, awaitPromise=True)
        if 'exceptionDetails' in r:
            raise RuntimeError(f'{expr}: {r["exceptionDetails"]}')
        return r['result'].get('value')

    def wait(self, expr, timeout=60, what=None):
        end = time.time() + timeout
        while time.time() < end:
            try:
                v = self.eval(expr)
            except RuntimeError:
                v = None
            if v:
                return v
            time.sleep(0.1)
        raise AssertionError(f'timed out waiting for {what or expr}')

    def screenshot(self, path):
        data = self.send('Page.captureScreenshot', format='png')['data']
        with open(path, 'wb') as f:
            f.write(base64.b64decode(data))

    def pixel(self, x, y):
        """The page's colour at one point, as (r, g, b)."""
        import png   # noqa: the test folder's reader
        data = self.send('Page.captureScreenshot', format='png',
                         clip={'x': x, 'y': y, 'width': 1, 'height': 1, 'scale': 1})['data']
        path = os.path.join(self.profile, 'pixel.png')
        with open(path, 'wb') as f:
            f.write(base64.b64decode(data))
        return tuple(png.read(path)[2][0][:3])

    def key_down(self, key, code, vk):
        self.send('Input.dispatchKeyEvent', type='rawKeyDown', key=key, code=code, windowsVirtualKeyCode=vk,
                  nativeVirtualKeyCode=vk)

    def key_up(self, key, code, vk):
        self.send('Input.dispatchKeyEvent', type='keyUp', key=key, code=code, windowsVirtualKeyCode=vk,
                  nativeVirtualKeyCode=vk)

    def click(self, x, y):
        for kind in ('mouseMoved', 'mousePressed', 'mouseReleased'):
            self.send('Input.dispatchMouseEvent', type=kind, x=x, y=y, button='left', clickCount=1)

    def tap(self, x, y):
        """A finger's tap, as a touch screen sends it."""
        self.send('Input.dispatchTouchEvent', type='touchStart', touchPoints=[{'x': x, 'y': y}])
        self.send('Input.dispatchTouchEvent', type='touchEnd', touchPoints=[])

    def move(self, x, y):
        self.send('Input.dispatchMouseEvent', type='mouseMoved', x=x, y=y)

    def key(self, key, code, vk):
        for kind in ('rawKeyDown', 'keyUp'):
            self.send('Input.dispatchKeyEvent', type=kind, key=key, code=code, windowsVirtualKeyCode=vk,
                      nativeVirtualKeyCode=vk)

    def fake_gamepad(self):
        """Before the page's scripts run: navigator.getGamepads() answers with one controller of the
        standard mapping (no device can be made through the protocol), plugged in by pad_connect."""
        self.send('Page.addScriptToEvaluateOnNewDocument', source=FAKE_GAMEPAD)

    def pad_connect(self):
        self.eval('tbPad.connect()')

    def pad_button(self, index, down):
        """A button by its place in the standard mapping: 0 A, 1 B, 12-15 the d-pad's up, down, left, right."""
        self.eval(f'tbPad.button({index}, {"true" if down else "false"})')

    def pad_press(self, index, hold=0.15):
        self.pad_button(index, True)
        time.sleep(hold)
        self.pad_button(index, False)

    def problems(self):
        """Exceptions the page threw and errors it logged."""
        out = []
        for e in self.events:
            m, p = e.get('method'), e.get('params', {})
            if m == 'Runtime.exceptionThrown':
                out.append('exception: ' + json.dumps(p.get('exceptionDetails', {}))[:400])
            elif m == 'Runtime.consoleAPICalled' and p.get('type') == 'error':
                out.append('console error: ' + json.dumps(p.get('args', []))[:400])
            elif m == 'Log.entryAdded' and p.get('entry', {}).get('level') == 'error':
                out.append('log error: ' + p['entry'].get('text', '')[:400])
        return out
