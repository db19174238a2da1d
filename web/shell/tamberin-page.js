// The page around the engine: fetches the game's files into the browser's file system, keeps
// the settings and saves in IndexedDB, asks for a click where the browser wants one before
// sound may start, and runs the frame loop on the page's own events.
'use strict';
(function () {
  const status = document.getElementById('status');
  const canvas = document.getElementById('canvas');
  const log = [];
  const say = (line) => { log.push(line); if (log.length > 500) log.shift(); console.log(line); };
  const tb = window.tb = { log, saves: 0, started: false, ended: false, movie: null, passes: [] };
  let speaking = null;   // the utterance self-voicing handed over last, until it ends

  // ---- saving: a completed write under /persist is copied to IndexedDB at once ----
  // after the engine's pass: a save is written to a temporary file and renamed in one pass,
  // and the copy must not look for the temporary file once it is gone
  let syncing = false, again = false, queued = false;
  function persist() {
    if (queued) return;
    queued = true;
    setTimeout(() => { queued = false; sync(); }, 0);
  }
  function sync() {
    if (syncing) { again = true; return; }
    syncing = true;
    Module.FS.syncfs(false, (err) => {
      syncing = false;
      if (err) say('saving to the browser failed: ' + err);
      else tb.saves++;
      if (again) { again = false; sync(); }
    });
  }
  const underPersist = (p) => typeof p === 'string' && p.startsWith('/persist/');

  // ---- the frame loop: the engine says when it wants the next pass ----
  let timer = null, raf = null;
  function cancel() {
    if (timer !== null) clearTimeout(timer);
    if (raf !== null) cancelAnimationFrame(raf);
    timer = raf = null;
  }
  function pass() {
    timer = raf = null;
    const t = performance.now();
    let ms = Module._tb_web_frame();
    // when each pass ran and how long it took, for the timing script
    tb.passes.push([t, performance.now() - t]);
    if (tb.passes.length > 2000) tb.passes.splice(0, 1000);
    if (ms < 0) { tb.ended = true; status.textContent = 'The game has ended.'; status.style.display = ''; return; }
    // the browser's controllers are read in a pass: poll often while one is there
    if (navigator.getGamepads && [...navigator.getGamepads()].some((g) => g)) ms = Math.min(ms, 16);
    schedule(ms);
  }
  function schedule(ms) {
    cancel();
    if (ms <= 1) raf = requestAnimationFrame(pass);
    else timer = setTimeout(pass, ms);
  }
  // input wakes a resting loop at once
  const wake = () => { if (tb.started && timer !== null) schedule(0); };
  for (const ev of ['keydown', 'keyup', 'mousedown', 'mouseup', 'mousemove', 'wheel', 'touchstart',
                    'touchmove', 'touchend', 'gamepadconnected', 'resize', 'fullscreenchange'])
    window.addEventListener(ev, wake, { capture: true, passive: true });

  async function fetchGame() {
    const list = await (await fetch('files.json', { cache: 'no-cache' })).json();
    if (list.title) document.title = list.title;
    tb.files = list;
    const FS = Module.FS;
    const mkdirs = (path) => {
      let at = '';
      for (const part of path.split('/').slice(1, -1)) {
        at += '/' + part;
        try { FS.mkdir(at); } catch (e) { /* exists */ }
      }
    };
    let done = 0;
    const total = list.files.length;
    await Promise.all(list.files.map(async (f) => {
      const r = await fetch(f.url);
      if (!r.ok) throw new Error(f.url + ': ' + r.status);
      const bytes = new Uint8Array(await r.arrayBuffer());
      mkdirs(f.path);
      FS.writeFile(f.path, bytes);
      status.textContent = 'Loading… ' + (++done) + ' / ' + total;
      if (f.path.endsWith('.webm')) await prepareMovie(f.path, bytes);
    }));
  }

  // the movie's element made before the game starts, so the game knows its length at once
  function prepareMovie(path, bytes) {
    const v = document.createElement('video');
    v.preload = 'auto';
    v.playsInline = true;
    v.tbHasAudio = true;
    v.src = URL.createObjectURL(new Blob([bytes], { type: 'video/webm' }));
    (Module.tbMovies = Module.tbMovies || {})[path] = v;
    tb.movie = v;
    return new Promise((resolve) => {
      v.addEventListener('loadeddata', resolve, { once: true });
      v.addEventListener('error', () => { say('the browser cannot play ' + path); delete Module.tbMovies[path]; resolve(); },
                         { once: true });
    });
  }

  function restoreSaves() {
    const FS = Module.FS;
    FS.mkdir('/persist');
    FS.mount(FS.filesystems.IDBFS, {}, '/persist');
    return new Promise((resolve) => FS.syncfs(true, (err) => {
      if (err) say('the browser keeps no saves here: ' + err);
      resolve();
    }));
  }

  // a browser that will not start sound without a gesture gets one first
  function gesture() {
    const AC = window.AudioContext || window.webkitAudioContext;
    if (!AC) return Promise.resolve();
    const probe = new AC();
    const running = probe.state === 'running';
    probe.close();
    if (running) return Promise.resolve();
    const start = document.getElementById('start');
    start.style.display = 'flex';
    status.style.display = 'none';
    return new Promise((resolve) => start.addEventListener('click', () => {
      start.style.display = 'none';
      status.style.display = '';
      resolve();
    }, { once: true }));
  }

  window.Module = {
    canvas,
    print: say,
    printErr: say,
    tbStarted() {
      tb.started = true;
      status.style.display = 'none';
      // the window's caption became the page's title: the game's own title stands
      if (tb.files.title) document.title = tb.files.title;
      // the canvas takes the browser window's size (the frame is letterboxed inside)
      const fit = () => Module._tb_web_resize(window.innerWidth, window.innerHeight);
      window.addEventListener('resize', fit);
      fit();
      canvas.focus();
      schedule(0);
    },
    // the game's full-screen setting: the browser grants it only inside a click or key
    tbFullScreen(on) {
      tb.fullScreenWanted = !!on;
      if (!on) { if (document.fullscreenElement) document.exitFullscreen().catch(() => {}); return; }
      if (document.fullscreenElement) return;
      const ask = () => {
        window.removeEventListener('mouseup', ask, true);
        window.removeEventListener('keyup', ask, true);
        if (tb.fullScreenWanted && !document.fullscreenElement)
          document.documentElement.requestFullscreen().catch(() => {});
      };
      window.addEventListener('mouseup', ask, true);
      window.addEventListener('keyup', ask, true);
    },
    // self-voicing through the browser's speech synthesis, one utterance at a time: the game
    // hands over the next when this one is done (or a voice it must not cover has begun)
    tbSpeak(text, volume) {
      (tb.spoken = tb.spoken || []).push(text);
      if (!window.speechSynthesis) return 0;
      const u = new SpeechSynthesisUtterance(text);
      u.lang = 'ja-JP';
      u.volume = volume;
      const done = () => { if (speaking === u) speaking = null; };
      u.addEventListener('end', done);
      u.addEventListener('error', done);
      speaking = u;   // held, too: an utterance collected early says nothing of its end
      speechSynthesis.speak(u);
      return 1;
    },
    // an end that never came is not waited for once the synthesiser has fallen silent
    tbSpeaking() { return speaking !== null && (speechSynthesis.speaking || speechSynthesis.pending) ? 1 : 0; },
    // a new page or entry cuts off what is being read and what waits its turn
    tbSpeakCancel() { speaking = null; if (window.speechSynthesis) speechSynthesis.cancel(); },
    tbMessage(caption, text) { say(caption + ': ' + text); },
    onRuntimeInitialized() {
      const FS = Module.FS;
      // a file is complete when it is closed, or renamed into place, or removed
      const rename = FS.rename, close = FS.close, unlink = FS.unlink;
      FS.rename = (from, to) => { const r = rename(from, to); if (underPersist(to)) persist(); return r; };
      FS.close = (stream) => {
        const r = close(stream);
        if (stream && underPersist(stream.path) && (stream.flags & 3)) persist();
        return r;
      };
      FS.unlink = (path) => { const r = unlink(path); if (underPersist(path)) persist(); return r; };
      Promise.all([fetchGame(), restoreSaves()]).then(gesture).then(() => {
        status.textContent = 'Starting…';
        Module.callMain([]);
      }).catch((e) => {
        status.textContent = 'The game could not load: ' + e.message;
        console.error(e);
      });
    },
  };
  // full screen left by the browser itself (Esc, its own F11): the game switches to its window
  document.addEventListener('fullscreenchange', () => {
    if (!document.fullscreenElement && tb.started && !tb.ended && tb.fullScreenWanted) Module._tb_web_left_full_screen();
  });
  // a tab about to close runs no shutdown: the game writes its system record while it can
  const hidden = () => {
    if (!tb.started || tb.ended) return;
    Module._tb_web_hidden();
    sync();   // at once: a closing page runs no more timers
  };
  document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'hidden') hidden(); });
  window.addEventListener('pagehide', hidden);
  window.addEventListener('error', (e) => say('page error: ' + e.message));
})();
