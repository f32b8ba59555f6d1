// The page around the web device: the canvas and its scaling, keyboard,
// text input and on-screen keys, the timer worker, WebAudio, the question
// file, and window.quorvandel. Each run of the program is a fresh instance
// of the module with its own host. The screen's text for screen readers is
// screen_text.js's.
'use strict';

const FrameWidth = 640, FrameHeight = 400;
// The VGA's rates at 70 frames a second: the cursor changes every 8 frames,
// blinking cells every 16.
const CursorToggleMs = 8000 / 70, BlinkToggleMs = 16000 / 70;
// The cursor: an underline on the two scan lines above the cell's last.
const GlyphWidth = 8, GlyphHeight = 16, CursorTop = 13, CursorLines = 2;
// The terminal's tone: a band-limited square wave at 0.22 of full scale,
// 1.5 ms linear ramps; the beep of code 7 at 800 Hz for 0.1 s.
const Volume = 0.22, RampS = 0.0015, BeepHz = 800, BeepS = 0.1;
const Harmonics = 4096;
// Tones are placed this far ahead on the audio clock, so that a tone that
// follows another is scheduled before the one before ends.
const LeadS = 0.03;
const IdleSuspendMs = 3500;
// Linux error numbers.
const ENOENT = 2, EIO = 5, EACCES = 13;

const consoleBox = document.getElementById('console');
const stage = document.getElementById('stage');
const screenLayer = document.getElementById('screen');
const paintCtx = screenLayer.getContext('2d', { alpha: false });
const blinkLayer = document.getElementById('blink');
const blinkCtx = blinkLayer.getContext('2d');
const pad = document.getElementById('pad');
const padButton = document.getElementById('showPad');
const pickButton = document.getElementById('pickButton');
const cursorBox = document.getElementById('cursor');
const keyInput = document.getElementById('keys');
const statusText = document.getElementById('status');
const againButton = document.getElementById('again');
const picker = document.getElementById('pick');

let pickedFile = null;  // the player's question file, until the page is reloaded
let current = null;     // the host of the running program

// One timer worker for every run, made once the first screen is shown (a
// new worker takes some ms of the main thread to start), or by the first
// pause before that: a hidden page's own timers fire at most once a
// second, a dedicated worker's keep their time.
let timerWorker = null;
const timers = new Map();
let nextTimer = 1;

function fireTimer(id) {
  const fire = timers.get(id);
  timers.delete(id);
  if (fire) fire();
}

// Where a Content-Security-Policy forbids a worker made from a blob: the
// page's own timers, the pending ones armed again there.
function timersOnPage() {
  timerWorker = { postMessage: m => setTimeout(() => fireTimer(m.id), m.delay) };
  const pending = Array.from(timers.values());
  timers.clear();
  pending.forEach(arm => arm());
}

function startTimerWorker() {
  if (timerWorker) return;
  try {
    timerWorker = new Worker(URL.createObjectURL(new Blob(
      ['onmessage = e => setTimeout(() => postMessage(e.data.id), e.data.delay);'],
      { type: 'text/javascript' })));
  } catch (e) {
    return timersOnPage();
  }
  timerWorker.onmessage = e => fireTimer(e.data);
  timerWorker.onerror = timersOnPage;
}

function sleepUntil(deadline) {
  return new Promise(resolve => {
    const arm = () => {
      const left = deadline - performance.now();
      if (left <= 0) return resolve();
      startTimerWorker();
      const id = nextTimer++;
      timers.set(id, arm);
      timerWorker.postMessage({ id, delay: left });
    };
    arm();
  });
}

// ---- scaling ----

// The console fills the stage, the space the keys and the bar leave. At a
// whole number of device pixels per frame pixel when that fills at least
// this share of the window in the dimension that binds; else at the
// fractional scale, drawn from the frame enlarged to the next whole number
// by nearest neighbour and brought down smoothly: even strokes, soft only
// at their edges.
const WholeShare = 0.85;
// In a window too small for the frame, it still shows, a quarter its size.
const SmallestScale = 0.25;
// The frames at their own size, made when the canvases are first enlarged;
// till then the canvases hold them.
let frames = null, frameCtx = null;
let enlarge = 1;  // canvas pixels per frame pixel
// The first screen comes at the frame's own size, brought up smoothly; the
// enlarged canvases (some MB to allocate and fill) follow it.
let enlargeLater = true;

function makeFrames() {
  frames = { screen: new OffscreenCanvas(FrameWidth, FrameHeight), blink: new OffscreenCanvas(FrameWidth, FrameHeight) };
  frameCtx = { screen: frames.screen.getContext('2d', { alpha: false }), blink: frames.blink.getContext('2d') };
  frameCtx.screen.drawImage(screenLayer, 0, 0);
  frameCtx.blink.drawImage(blinkLayer, 0, 0);
}

// Puts a rectangle of an image of the frame on a layer.
function putFrame(layer, image, x, y, w, h) {
  if (!frames) {
    (layer === 'screen' ? paintCtx : blinkCtx).putImageData(image, 0, 0, x, y, w, h);
    return;
  }
  frameCtx[layer].putImageData(image, 0, 0, x, y, w, h);
  showFrame(layer, x, y, w, h);
}

// Copies a rectangle of a frame to its canvas.
function showFrame(layer, x, y, w, h) {
  const ctx = layer === 'screen' ? paintCtx : blinkCtx;
  const k = enlarge;
  if (layer === 'blink') ctx.clearRect(x * k, y * k, w * k, h * k);
  ctx.drawImage(frames[layer], x, y, w, h, x * k, y * k, w * k, h * k);
}

function fit() {
  const ratio = window.devicePixelRatio || 1;
  const room = stage.getBoundingClientRect();
  const scale = Math.min(room.width * ratio / FrameWidth, room.height * ratio / FrameHeight);
  const whole = Math.floor(scale);
  // The window's dimension that binds the console's 8:5.
  const heightBinds = window.innerWidth * FrameHeight > window.innerHeight * FrameWidth;
  const share = k => heightBinds ? FrameHeight * k / ratio / window.innerHeight : FrameWidth * k / ratio / window.innerWidth;
  const k = whole >= 1 && share(whole) >= WholeShare ? whole : Math.max(scale, SmallestScale);
  const wanted = Number.isInteger(k) || enlargeLater ? 1 : Math.ceil(k);
  consoleBox.classList.toggle('whole', Number.isInteger(k));
  consoleBox.style.width = FrameWidth * k / ratio + 'px';
  consoleBox.style.height = FrameHeight * k / ratio + 'px';
  if (wanted !== enlarge) {
    if (!frames) makeFrames();
    enlarge = wanted;
    for (const layer of [screenLayer, blinkLayer]) {
      layer.width = FrameWidth * enlarge;
      layer.height = FrameHeight * enlarge;
    }
    for (const ctx of [paintCtx, blinkCtx]) ctx.imageSmoothingEnabled = false;
    showFrame('screen', 0, 0, FrameWidth, FrameHeight);
    showFrame('blink', 0, 0, FrameWidth, FrameHeight);
  }
}
// First called in the first frame's rendering, before it is painted (no
// layout is forced while the page loads), then whenever the stage changes.
new ResizeObserver(fit).observe(stage);
window.addEventListener('resize', fit);
paintCtx.imageSmoothingEnabled = blinkCtx.imageSmoothingEnabled = false;

// ---- blinking ----

// The blinking cells' layer and the cursor are shown and hidden by the
// compositor: an opacity animation in two steps, its phases counted from
// the page's time origin as performance.now() is, so that both keep in step.
// At rest no script runs and no canvas is drawn. A player who asks for
// reduced motion sees both steady, in their visible phase.
let blinkAnimation = null, cursorAnimation = null;
let blinkWanted = false;
const reducedMotion = window.matchMedia('(prefers-reduced-motion: reduce)');

function animateBlink(element, toggleMs) {
  if (reducedMotion.matches) return null;
  const animation = element.animate([{ opacity: 1 }, { opacity: 0 }],
    { duration: 2 * toggleMs, iterations: Infinity, easing: 'steps(2, jump-none)' });
  animation.startTime = 0;
  return animation;
}

// The layer is clipped to the cells that blink or blinked while some
// blink: the compositor then draws no more than those at each phase.
let blinkArea = null;  // x1, y1, x2, y2 in frame pixels

function clipBlinking(x, y, w, h) {
  const a = blinkArea;
  blinkArea = a ? [Math.min(a[0], x), Math.min(a[1], y), Math.max(a[2], x + w), Math.max(a[3], y + h)] : [x, y, x + w, y + h];
  const [x1, y1, x2, y2] = blinkArea;
  const pct = (v, of) => 100 * v / of + '%';
  blinkLayer.style.clipPath = `inset(${pct(y1, FrameHeight)} ${pct(FrameWidth - x2, FrameWidth)} ${pct(FrameHeight - y2, FrameHeight)} ${pct(x1, FrameWidth)})`;
}

// While some cell blinks.
function showBlinking(on) {
  blinkWanted = on;
  if (!on) blinkArea = null;
  if (on && !blinkAnimation) blinkAnimation = animateBlink(blinkLayer, BlinkToggleMs);
  if (!on && blinkAnimation) {
    blinkAnimation.cancel();
    blinkAnimation = null;
  }
}

reducedMotion.addEventListener('change', () => {
  for (const animation of [blinkAnimation, cursorAnimation]) if (animation) animation.cancel();
  blinkAnimation = cursorAnimation = null;
  showBlinking(blinkWanted);
  if (!cursorBox.hidden) cursorAnimation = animateBlink(cursorBox, CursorToggleMs);
}, { once: false });

function showCursor(col, row, rgba) {
  if (col < 0) {
    cursorBox.hidden = true;
    if (cursorAnimation) cursorAnimation.cancel();
    cursorAnimation = null;
    return;
  }
  cursorBox.style.left = 100 * col * GlyphWidth / FrameWidth + '%';
  cursorBox.style.top = 100 * (row * GlyphHeight + CursorTop) / FrameHeight + '%';
  cursorBox.style.height = 100 * CursorLines / FrameHeight + '%';
  cursorBox.style.background = `rgb(${rgba & 255},${rgba >>> 8 & 255},${rgba >>> 16 & 255})`;
  cursorBox.hidden = false;
  if (!cursorAnimation) cursorAnimation = animateBlink(cursorBox, CursorToggleMs);
}

// ---- sound ----

let audio = null;

function startAudio() {
  if (audio) return;
  const AudioContextClass = window.AudioContext || window.webkitAudioContext;
  if (!AudioContextClass) return;
  const ctx = new AudioContextClass({ latencyHint: 'interactive' });
  const real = new Float32Array(Harmonics), imag = new Float32Array(Harmonics);
  for (let n = 1; n < Harmonics; n += 2) imag[n] = 4 / (Math.PI * n);
  const wave = ctx.createPeriodicWave(real, imag, { disableNormalization: true });
  const osc = ctx.createOscillator();
  osc.setPeriodicWave(wave);
  const gain = ctx.createGain();
  gain.gain.value = 0;
  osc.connect(gain).connect(ctx.destination);
  osc.start();
  audio = { ctx, wave, gain, osc, offset: null, lastEnd: -1, idle: 0 };
}

// Seconds on the audio clock of a time on performance.now().
function audioTime(ms) {
  const now = audio.ctx.currentTime;
  if (audio.offset === null || ms / 1000 + audio.offset < now) audio.offset = now + LeadS - ms / 1000;
  return ms / 1000 + audio.offset;
}

function idleLater() {
  clearTimeout(audio.idle);
  audio.idle = setTimeout(() => {
    audio.offset = null;
    audio.ctx.suspend();
  }, IdleSuspendMs + Math.max(0, (audio.lastEnd - audio.ctx.currentTime) * 1000));
}

function tone(hz, startMs, endMs) {
  if (!audio) return;  // held back until the first key
  if (audio.ctx.state !== 'running') {
    audio.ctx.resume().then(() => tone(hz, Math.max(startMs, performance.now()), endMs));
    return;
  }
  if (endMs <= startMs) return;
  const t0 = audioTime(startMs), t1 = Math.max(t0 + 2 * RampS, audioTime(endMs));
  const g = audio.gain.gain;
  if (Math.abs(t0 - audio.lastEnd) < 1e-6) {
    // Follows the tone before: its fade-out is taken back.
    g.cancelScheduledValues(t0 - RampS);
    g.setValueAtTime(Volume, t0 - RampS);
  } else {
    g.setValueAtTime(0, t0);
    g.linearRampToValueAtTime(Volume, t0 + RampS);
  }
  audio.osc.frequency.setValueAtTime(hz, t0);
  g.setValueAtTime(Volume, t1 - RampS);
  g.linearRampToValueAtTime(0, t1);
  audio.lastEnd = t1;
  idleLater();
}

function beep() {
  if (!audio || audio.ctx.state !== 'running') return;
  const ctx = audio.ctx, t0 = ctx.currentTime + LeadS;
  const osc = ctx.createOscillator(), gain = ctx.createGain();
  osc.setPeriodicWave(audio.wave);
  osc.frequency.value = BeepHz;
  gain.gain.setValueAtTime(0, t0);
  gain.gain.linearRampToValueAtTime(Volume, t0 + RampS);
  gain.gain.setValueAtTime(Volume, t0 + BeepS - RampS);
  gain.gain.linearRampToValueAtTime(0, t0 + BeepS);
  osc.connect(gain).connect(ctx.destination);
  osc.start(t0);
  osc.stop(t0 + BeepS);
  idleLater();
}

// ---- files ----

const DataName = 'Data.txt';
// The service worker's mark on its last copy of Data.txt, given offline.
const SavedHeader = 'X-Quorvandel-Saved';

function httpError(status) {
  if (status === 404 || status === 410) return ENOENT;
  if (status === 401 || status === 403) return EACCES;
  return EIO;
}

function fileError(e) {
  return e && e.name === 'NotFoundError' ? ENOENT : e && e.name === 'NotAllowedError' ? EACCES : EIO;
}

function noteDataSource(response) {
  const saved = response && response.headers.get(SavedHeader);
  showNote('data', saved ? 'Bez připojení k síti: otázky jsou z poslední uložené kopie Data.txt (' +
    new Date(saved).toLocaleString('cs-CZ') + ').' : null);
}

// A file of the page's folder: a Blob (the single file's own Data.txt), a
// response to read, or minus the error number.
async function openServed(name) {
  if (name === DataName && bundledData) return await bundledData;
  try {
    const response = await fetch(name, { cache: 'no-store' });
    if (!response.ok) return -httpError(response.status);
    if (name === DataName) noteDataSource(response);
    return response;
  } catch (e) {
    return -EIO;
  }
}

// What a run-time error of the question file means on a web page.
function runErrorWords(status) {
  const own = pickedFile !== null || bundledData !== null;
  if (status === ENOENT) return ' Soubor Data.txt na serveru není: nahrajte ho do složky se stránkou.';
  if (status === EACCES) return ' Server nedovolil Data.txt načíst: povolte jeho čtení.';
  if (status === EIO) return own ? ' Soubor s otázkami se nepodařilo přečíst.' : ' Data.txt se nepodařilo stáhnout ze serveru.';
  return '';
}

// The checker, quorvandel-check's own code in an instance of the module of
// its own, made at its first use; it never runs the quiz.
const FindingsShown = 3;
let checker = null;

function checkerModule() {
  if (!checker) {
    checker = QuorvandelModule({
      noInitialRun: true,
      host: { beep() {} },
      instantiateWasm(imports, receive) {
        // Without a checker the page plays all the same.
        wasmModule.then(m => WebAssembly.instantiate(m, imports).then(instance => receive(instance, m))).catch(() => {});
        return {};
      },
    });
  }
  return checker;
}

// The findings of the question file in a line below the console, in the
// checker's words; none for a clean file. The quiz plays it as it is.
async function checkQuestions(name, blob) {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  const m = await checkerModule();
  const at = m._WebCheckBuffer(bytes.length);
  if (!at) return showNote('check', null);
  m.HEAPU8.set(bytes, at);
  const buffer = m._WebTextBuffer(), size = m._WebTextBufferSize();
  const { written } = encoder.encodeInto(name, m.HEAPU8.subarray(buffer, buffer + size - 1));
  m.HEAPU8[buffer + written] = 0;
  const [counts, ...findings] = m.UTF8ToString(m._WebCheck(buffer)).replace(/\n$/, '').split('\n');
  const [errors, warnings] = counts.split(' ').map(Number);
  if (errors + warnings === 0) return showNote('check', null);
  const lines = findings.slice(0, FindingsShown);
  if (errors + warnings > lines.length)
    lines.push(`… a další (celkem ${errors} chyb a ${warnings} varování; všechna vypíše quorvandel-check ${name})`);
  showNote('check', lines);
}

async function checkServedQuestions() {
  if (pickedFile) return;
  const source = await openServed(DataName);
  if (typeof source === 'number') return;
  await checkQuestions(DataName, source instanceof Blob ? source : await source.blob());
}

// ---- one run ----

function makeHost() {
  const host = {
    module: null,
    startedAt: performance.now(),
    trace: [],
    status: null,
    keyWaiters: [],
    files: new Map(),
    nextHandle: 3,
    frame: null,
    paints: 0,

    event(line) { host.trace.push(line); },
    // The two frames in the module's memory: every cell, and the glyphs of
    // blinking cells. A rectangle of them has changed.
    // rects: x, y, width and height of each, the second empty when no
    // blinking cell changed.
    paint(ptr, blinkPtr, rects) {
      if (!host.frame || host.frame.ptr !== ptr) {
        const image = at => new ImageData(new Uint8ClampedArray(host.module.HEAPU8.buffer, at, FrameWidth * FrameHeight * 4),
          FrameWidth, FrameHeight);
        host.frame = { ptr, image: image(ptr), blinkImage: image(blinkPtr) };
      }
      if (current !== host) return;
      // The layer of blinking cells is drawn only where one is or was: a run
      // before may have left some.
      if (host.paints === 0) {
        if (frameCtx) frameCtx.blink.clearRect(0, 0, FrameWidth, FrameHeight);
        blinkCtx.clearRect(0, 0, blinkLayer.width, blinkLayer.height);
      }
      putFrame('screen', host.frame.image, rects[0], rects[1], rects[2], rects[3]);
      consoleBox.classList.add('drawn');
      if (rects[6] > 0) {
        putFrame('blink', host.frame.blinkImage, rects[4], rects[5], rects[6], rects[7]);
        clipBlinking(rects[4], rects[5], rects[6], rects[7]);
      }
      if (host.paints++ === 0) requestAnimationFrame(firstScreenShown);
      else screenTextLater(host);
    },
    blinking(on) {
      if (current === host) showBlinking(on);
    },
    cursor(col, row, rgba) {
      if (current === host) showCursor(col, row, rgba);
    },
    waitForKey() {
      return new Promise(resolve => host.keyWaiters.push(resolve));
    },
    keyReady() {
      const waiters = host.keyWaiters;
      host.keyWaiters = [];
      waiters.forEach(w => w());
    },
    sleepUntil,
    tone,
    beep,

    async open(name) {
      const handle = host.nextHandle++;
      const source = name === DataName && pickedFile ? pickedFile : await openServed(name);
      if (typeof source === 'number') return source;
      host.files.set(handle, source instanceof Blob ? { file: source, pos: 0 }
        : { reader: source.body.getReader(), chunk: new Uint8Array(0) });
      return handle;
    },
    async read(handle, ptr, size) {
      const f = host.files.get(handle);
      if (!f) return -EIO;
      try {
        let bytes;
        if (f.file) {
          bytes = new Uint8Array(await f.file.slice(f.pos, f.pos + size).arrayBuffer());
          f.pos += bytes.length;
        } else {
          while (f.chunk.length === 0) {
            const { done, value } = await f.reader.read();
            if (done) return 0;
            f.chunk = value;
          }
          bytes = f.chunk.subarray(0, size);
          f.chunk = f.chunk.subarray(bytes.length);
        }
        host.module.HEAPU8.set(bytes, ptr);
        return bytes.length;
      } catch (e) {
        return -(f.file ? fileError(e) : EIO);
      }
    },
    close(handle) {
      const f = host.files.get(handle);
      host.files.delete(handle);
      if (f && f.reader) f.reader.cancel().catch(() => {});
      return 0;
    },

    exit(status, line) {
      host.status = status;
      // The last screen stays, its blinking cells blinking as in a terminal.
      showCursor(-1);
      host.keyWaiters = [];
      if (status === 0) statusText.textContent = 'Program skončil (stav 0).';
      else if (line === '^C') statusText.textContent = 'Program přerušen klávesou Ctrl-C (stav 255).';
      else statusText.textContent = 'Program skončil: ' + line + (line.startsWith('Runtime error') ? runErrorWords(status) : '');
      againButton.hidden = false;
      screenTextLater(host, statusText.textContent);
    },
  };
  return host;
}

// ---- keys ----

const NamedKeys = {
  ' ': 'Space', Enter: 'Enter', Escape: 'Esc', Backspace: 'Backspace', Tab: 'Tab',
  ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right',
  Home: 'Home', End: 'End', PageUp: 'PgUp', PageDown: 'PgDn', Insert: 'Ins', Delete: 'Del',
};
for (let n = 1; n <= 12; ++n) NamedKeys['F' + n] = 'F' + n;

const encoder = new TextEncoder();

// Hands text (a key name, or typed text) to the module; returns its answer.
function send(entry, text) {
  const host = current;
  if (!host || !host.module || host.status !== null) return 0;
  const m = host.module;
  const buffer = m._WebTextBuffer(), size = m._WebTextBufferSize();
  const { written } = encoder.encodeInto(text, m.HEAPU8.subarray(buffer, buffer + size - 1));
  m.HEAPU8[buffer + written] = 0;
  return entry(m)(buffer);
}

// Text in pieces that the module's buffer holds whole, split between
// characters: at most 4 bytes of UTF-8 each, in its 4096 bytes.
const TextPieceChars = 1000;
function sendText(text) {
  const chars = Array.from(text);
  let any = 0;
  for (let at = 0; at < chars.length; at += TextPieceChars)
    any |= send(m => m._WebText, chars.slice(at, at + TextPieceChars).join(''));
  return any;
}

// The way out of the console: Esc, which the program reads as ever, and
// then Tab or Shift-Tab, which move the focus on instead of reaching the
// program (it reads a Tab and does nothing with it).
let afterEscape = false;
const Modifiers = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock']);

// Keys go to the program while the console has the focus; on the bar's
// buttons they are the buttons'.
function inConsole() {
  const focused = document.activeElement;
  return !focused || focused === keyInput || focused === document.body;
}

function onKeyDown(e) {
  if (!inConsole()) return;
  startAudio();
  // A modifier pressed on its own comes before the key it modifies.
  if (Modifiers.has(e.key)) return;
  const leaving = afterEscape && e.key === 'Tab' && !e.ctrlKey && !e.altKey;
  afterEscape = e.key === 'Escape';
  if (leaving) {
    leaveConsole(e.shiftKey);
    e.preventDefault();
    return;
  }
  if (e.isComposing || e.key === 'Dead' || e.key === 'Process' || e.key === 'Unidentified') return;
  // Ctrl-Shift-V pastes, as in terminal emulators; Ctrl-V is the program's.
  if (e.ctrlKey && e.shiftKey && !e.altKey && (e.key === 'V' || e.key === 'v')) return;
  // AltGr: reported as such, or (on Windows) as Ctrl with Alt.
  const altGraph = (e.getModifierState && e.getModifierState('AltGraph')) || (e.ctrlKey && e.altKey);
  let mods = '';
  if (e.ctrlKey && !altGraph) mods += 'Ctrl-';
  if (e.altKey && !altGraph) mods += 'Alt-';
  let handled = 0;
  const name = NamedKeys[e.key];
  if (name) {
    handled = send(m => m._WebNamedKey, (e.shiftKey ? 'Shift-' : '') + mods + name);
  } else if (Array.from(e.key).length === 1) {
    const ascii = e.key > ' ' && e.key < '\x7f';
    if (mods && ascii) handled = send(m => m._WebNamedKey, mods + e.key);
    else if (!mods) handled = sendText(e.key);
  }
  if (handled) e.preventDefault();
}

// Text that comes without a keydown of its own: an input method, or text
// inserted by a tool (Playwright's keyboard.type for letters beyond ASCII).
function onInput(e) {
  if (e.isComposing) return;
  const text = keyInput.value;
  keyInput.value = '';
  if (text) sendText(text);
}

function onPaste(e) {
  e.preventDefault();
  sendText(e.clipboardData ? e.clipboardData.getData('text') : '');
}

// The first or the last of the buttons after the console.
function leaveConsole(backwards) {
  const buttons = [...document.querySelectorAll('#side button')].filter(b => b.offsetParent !== null);
  const to = backwards ? buttons[buttons.length - 1] : buttons[0];
  if (to) to.focus();
}

document.addEventListener('keydown', onKeyDown);
keyInput.addEventListener('input', onInput);
keyInput.addEventListener('compositionend', onInput);
document.addEventListener('paste', e => { if (inConsole()) onPaste(e); });
// A tap or click on the console gives it the focus; on a touch screen that
// opens no keyboard of the device's until the text key asks for it.
document.addEventListener('pointerdown', e => {
  if (!e.target.closest('button, input')) setTimeout(() => keyInput.focus({ preventScroll: true }));
});
window.addEventListener('focus', () => { if (inConsole()) keyInput.focus({ preventScroll: true }); });

// ---- on-screen keys ----

// Each key delivers its key-script name through the same tables as a
// keydown; the text key opens the device's own keyboard for typed text,
// which comes as input events.
const coarse = window.matchMedia('(pointer: coarse)');

function showPad(on) {
  pad.hidden = !on;
  document.body.classList.toggle('padded', on);
  padButton.setAttribute('aria-pressed', String(on));
  keyInput.inputMode = on ? 'none' : 'text';
}

pad.addEventListener('pointerdown', e => {
  // The focus stays in the console.
  if (e.target.closest('button')) e.preventDefault();
});
pad.addEventListener('click', e => {
  const button = e.target.closest('button[data-key]');
  if (!button) return;
  startAudio();
  const name = button.dataset.key;
  if (name === 'text') {
    keyInput.inputMode = 'text';
    keyInput.blur();
    keyInput.focus({ preventScroll: true });
    return;
  }
  send(m => m._WebNamedKey, name);
  if (document.activeElement === button) keyInput.focus({ preventScroll: true });
});
keyInput.addEventListener('blur', () => { if (!pad.hidden) keyInput.inputMode = 'none'; });
padButton.addEventListener('click', () => showPad(pad.hidden));
showPad(coarse.matches);
pickButton.addEventListener('click', () => picker.click());

// ---- the question file ----

function usePicked(file) {
  if (!file) return;
  pickedFile = file;
  statusText.textContent = 'Otázky: ' + file.name;
  showNote('data', null);
  Promise.resolve(checkQuestions(file.name, file)).catch(() => showNote('check', null));
  keyInput.focus({ preventScroll: true });
}
picker.addEventListener('change', () => usePicked(picker.files[0]));
document.addEventListener('dragover', e => {
  e.preventDefault();
  document.body.classList.add('drop');
});
document.addEventListener('dragleave', () => document.body.classList.remove('drop'));
document.addEventListener('drop', e => {
  e.preventDefault();
  document.body.classList.remove('drop');
  usePicked(e.dataTransfer.files[0]);
});

// ---- start ----

function startRun() {
  const host = makeHost();
  current = host;
  againButton.hidden = true;
  if (!pickedFile) statusText.textContent = '';
  window.quorvandel = {
    dump: () => host.module ? host.module.UTF8ToString(host.module._WebDump()) : '',
    events: () => {
      if (host.module) host.module._WebFlushEvents();
      return host.trace.slice();
    },
    get status() { return host.status; },
    get waiting() { return host.keyWaiters.length > 0; },
    get paints() { return host.paints; },
  };
  // main runs as soon as the module is ready: the host needs it by then.
  QuorvandelModule({
    host,
    preRun: [m => { host.module = m; }],
    instantiateWasm(imports, receive) {
      // A program and a script of two different builds (a half-done upload,
      // a cached old script) do not link: the page says so.
      wasmModule.then(m => WebAssembly.instantiate(m, imports).then(instance => receive(instance, m)))
        .catch(e => showFatal('Program se nepodařilo spustit: ' + e));
      return {};
    },
  });
  keyInput.focus({ preventScroll: true });
}

// What the first screen need not wait for: the bar's layout and the timer
// worker.
function firstScreenShown() {
  performance.mark('quorvandel-first-screen');
  document.getElementById('bar').classList.remove('later');
  setTimeout(startTimerWorker);
  setTimeout(() => {
    enlargeLater = false;
    fit();
  });
  screenTextLater(current);
}

// The screen's text follows once the program waits again, before the
// next key or timer is taken.
let screenTextDue = false;
function screenTextLater(host, endLine) {
  if (endLine !== undefined) {
    screenTextUpdate(host.module.UTF8ToString(host.module._WebDump()));
    screenTextEnd(endLine);
    return;
  }
  if (screenTextDue) return;
  screenTextDue = true;
  queueMicrotask(() => {
    screenTextDue = false;
    if (current === host && host.module && host.status === null) screenTextUpdate(host.module.UTF8ToString(host.module._WebDump()));
  });
}
againButton.addEventListener('click', startRun);
