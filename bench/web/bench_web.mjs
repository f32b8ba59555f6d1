// The web page's figures, each next to its reference from the same run:
// transfer size, first screen against a static page and against the page
// before it scaled to any window (QUORVANDEL_REF_SITE, a site built from
// that commit), countdown timing in a visible tab (from the page's events
// and from its screen) and in a hidden one, CPU and repaints at rest, and
// the CPU of all the browser's processes at rest against that page and a
// web terminal's page with the same text and a blinking cursor. Prints
// "row|figure|measured|reference|ratio|target|result" lines for bench/run,
// and notes.
//   QUORVANDEL_SITE=build-web/site QUORVANDEL_SIM=... [QUORVANDEL_REF_SITE=...] node bench/web/bench_web.mjs
// BENCH_WEB_HIDDEN_ONLY=1 measures only the size and the hidden tab.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { setTimeout as sleep } from 'node:timers/promises';
import { SiteDir, chromiumPath, key, launch, launchArgs, runSim, serve } from '../../tests/web/harness.mjs';
import { launchHeaded } from './cdp.mjs';
import { startServer } from '../../tools/serve.mjs';

const RefSite = process.env.QUORVANDEL_REF_SITE;

const row = (figure, measured, reference, ratio, target, ok) =>
  console.log(`row|${figure}|${measured}|${reference}|${ratio}|${target}|${ok ? 'ok' : 'FAIL'}`);
const note = text => console.log(`note|${text}`);
const median = xs => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mean = xs => xs.reduce((a, b) => a + b, 0) / xs.length;

// One question of 200 characters: level 4 gives countdown steps of 200 ms.
const data = 'x'.repeat(199) + '%A\r\n';
const level4 = [key(0, 'Down', 'ArrowDown'), key(0, 'Down', 'ArrowDown'), key(0, 'Down', 'ArrowDown'), key(0, 'Enter')];
const StepMs = 200;
// Page loads for each first-screen median, the pages taken in turn.
const FirstScreenRuns = 15;
const sim = runSim(data, level4);
const simSteps = sim.pauses.filter(p => p.ms === StepMs).map(p => p.start);
const simSpan = simSteps[simSteps.length - 1] - simSteps[0];

// Step times against the simulator's, both from their first step: mean
// absolute error of each step's time, and the drift of the last.
function stepFigures(times) {
  const errors = times.slice(1, simSteps.length).map((t, i) => (t - times[0]) - (simSteps[i + 1] - simSteps[0]));
  return { error: mean(errors.map(Math.abs)), drift: errors[errors.length - 1] / simSpan, span: times[times.length - 1] - times[0] };
}
const stepTimes = events => events.filter(e => e.endsWith(` pause ${StepMs}`)).map(e => Number(e.split(' ')[0]));

// 1. Transfer size.
let total = 0;
const sizes = [];
for (const name of readdirSync(SiteDir)) {
  const bytes = gzipSync(readFileSync(join(SiteDir, name)), { level: 9 }).length;
  total += bytes;
  sizes.push(`${name} ${(bytes / 1024).toFixed(1)} KB`);
}
row('site transfer size, gzip -9, font and Data.txt included', `${(total / 1024).toFixed(1)} KB`, '-', '-', '<= 64 KB', total <= 64 * 1024);
note(`gzip sizes: ${sizes.join(', ')}`);

const browser = await launch();
const { server, url } = await serve(data);
try {
  if (process.env.BENCH_WEB_HIDDEN_ONLY) throw 'skip';
  // 2. First screen: the title screen drawn and the frame after it begun,
  // against a static page that draws the same text on a canvas.
  const title = runSim(data, []).screen.split('\n').slice(1, 26).map(r => r.slice(1, -1));
  const reference = `<!DOCTYPE html><meta charset="utf-8"><canvas id="c" width="640" height="400"></canvas><script>
const c = document.getElementById('c').getContext('2d'); c.fillStyle = '#000'; c.fillRect(0, 0, 640, 400);
c.font = '16px monospace'; c.fillStyle = '#a8a8a8'; c.textBaseline = 'top';
${JSON.stringify(title)}.forEach((r, y) => c.fillText(r, 0, y * 16));
requestAnimationFrame(() => performance.mark('quorvandel-first-screen'));</script>`;
  const refServer = await startServer(SiteDir, 0, { '/ref.html': { status: 200, body: reference, type: 'text/html; charset=utf-8' } });
  const refUrl = `http://127.0.0.1:${refServer.address().port}/ref.html`;
  const firstScreen = async target => {
    const page = await browser.newPage();
    await page.goto(target);
    await page.waitForFunction(() => performance.getEntriesByName('quorvandel-first-screen').length > 0);
    const ms = await page.evaluate(() => performance.getEntriesByName('quorvandel-first-screen')[0].startTime);
    await page.close();
    return ms;
  };
  const before = RefSite ? await startServer(RefSite, 0, { '/Data.txt': { status: 200, body: data } }) : null;
  const beforeUrl = before && `http://127.0.0.1:${before.address().port}/`;
  const ours = [], theirs = [], earlier = [];
  for (let i = 0; i < FirstScreenRuns; ++i) {
    ours.push(await firstScreen(url));
    theirs.push(await firstScreen(refUrl));
    if (before) earlier.push(await firstScreen(beforeUrl));
  }
  refServer.close();
  const [a, b] = [median(ours), median(theirs)];
  row(`first screen after navigation, loopback (median of ${FirstScreenRuns})`, `${a.toFixed(1)} ms`, `${b.toFixed(1)} ms static page`,
    (a / b).toFixed(2), '<= 1.5x', a / b <= 1.5);
  if (before) {
    const c = median(earlier);
    row(`first screen against the page before it scaled (median of ${FirstScreenRuns})`, `${a.toFixed(1)} ms`, `${c.toFixed(1)} ms page before`,
      (a / c).toFixed(2), '<= 1.1x', a / c <= 1.1);
  }
  if (before) before.close();

  // 3. A countdown in a visible tab: from the page's events, and from its
  // screen polled inside the page.
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.quorvandel.waiting);
  await page.evaluate(() => {
    window.barChanges = [];
    let last = null;
    const poll = () => {
      const bar = window.quorvandel.dump().split('\n')[16];
      if (bar !== last) window.barChanges.push(performance.now());
      last = bar;
      if (window.barChanges.length <= 40) setTimeout(poll, 0);
    };
    poll();
  });
  for (const k of level4) await k.web(page);
  await page.waitForFunction(n => window.quorvandel.events().filter(e => e.endsWith(' pause 200')).length >= n,
    simSteps.length, { timeout: 30000 });
  await sleep(StepMs * 2);
  const events = await page.evaluate(() => window.quorvandel.events());
  const ev = stepFigures(stepTimes(events));
  row('countdown step error, visible tab, page events', `${ev.error.toFixed(2)} ms`, 'simulator step times', '-', '<= 1 ms', ev.error <= 1);
  row('countdown drift, visible tab, page events', `${(ev.drift * 100).toFixed(3)} %`, `${simSpan} ms span`, '-', '<= 0.1 %', Math.abs(ev.drift) <= 0.001);
  // The bar changes once as it is drawn, then once a step.
  const changes = await page.evaluate(() => window.barChanges);
  const polled = stepFigures(changes.slice(-simSteps.length));
  row('countdown step error, visible tab, polled screen', `${polled.error.toFixed(2)} ms`, 'simulator step times', '-', '<= 3 ms', polled.error <= 3);
  await page.close();

  // 5. At rest in the menu: main-thread busy time, the CPU of the page's
  // renderer and GPU processes, and repaints, over 10 s. The reference is a
  // bare canvas page that blinks one cell at the cursor's rate.
  const bare = `<!DOCTYPE html><canvas id="c" width="640" height="400"></canvas><script>
const c = document.getElementById('c').getContext('2d'); let on = 0;
setInterval(() => { c.fillStyle = (on ^= 1) ? '#a8a8a8' : '#000'; c.fillRect(0, 0, 8, 16); }, 8000 / 70);</script>`;
  const bareServer = await startServer(SiteDir, 0, { '/bare.html': { status: 200, body: bare, type: 'text/html' } });
  const browserCdp = await browser.newBrowserCDPSession();
  const processCpu = async () => (await browserCdp.send('SystemInfo.getProcessInfo')).processInfo
    .filter(p => p.type === 'renderer' || p.type === 'GPU').reduce((sum, p) => sum + p.cpuTime, 0);
  const atRest = async (target, ready) => {
    const page = await browser.newPage();
    await page.goto(target);
    await page.waitForFunction(ready);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const busy = async () => (await cdp.send('Performance.getMetrics')).metrics.find(m => m.name === 'TaskDuration').value;
    const paints = () => page.evaluate(() => window.quorvandel ? window.quorvandel.paints : 0);
    const [b0, c0, p0] = [await busy(), await processCpu(), await paints()];
    await sleep(10000);
    const [b1, c1, p1] = [await busy(), await processCpu(), await paints()];
    await page.close();
    return { main: (b1 - b0) * 10, processes: (c1 - c0) * 10, paints: (p1 - p0) / 10 };
  };
  const quiet = await atRest(url, () => window.quorvandel.waiting);
  const bareRest = await atRest(`http://127.0.0.1:${bareServer.address().port}/bare.html`, () => true);
  bareServer.close();
  row('CPU at rest (menu, cursor blinking), main thread', `${quiet.main.toFixed(2)} % of a core`, `${bareRest.main.toFixed(2)} % bare blinking canvas`,
    (quiet.main / bareRest.main).toFixed(2), '<= 1 %', quiet.main <= 1);
  row('CPU at rest, renderer and GPU processes', `${quiet.processes.toFixed(2)} % of a core`, `${bareRest.processes.toFixed(2)} % bare blinking canvas`,
    (quiet.processes / bareRest.processes).toFixed(2), '<= 1 %', quiet.processes <= 1);
  // Blinking cells and the cursor blink in the compositor: no cell changes
  // at rest, so no canvas is drawn.
  const phaseRate = 1000 / (8000 / 70);
  row('canvas repaints at rest', `${quiet.paints.toFixed(1)} /s`, `${phaseRate.toFixed(2)} /s cursor phase changes`, '-',
    '0: only when a cell changes', quiet.paints === 0);

  // 6. At rest in the menu, every process of the browser together, in a
  // window of 1366 x 768: this page, the page before it scaled, and a web
  // terminal's page: the same 80 x 25 text as DOM rows, its blinking cells
  // and cursor blinked by a timer as terminals in a page do.
  const rows = runSim(data, []).screen.split('\n');
  const text = rows.slice(1, 26).map(r => r.slice(1, -1));
  const attrs = rows.slice(27, 52).map(r => r.match(/../g).map(h => parseInt(h, 16)));
  const [, cx, cy] = /^cursor (\d+) (\d+)/m.exec(rows.join('\n')).map(Number);
  const escape = c => ({ '<': '&lt;', '>': '&gt;', '&': '&amp;' }[c] || c);
  const html = text.map((r, y) => Array.from(r).map((c, x) =>
    `<span class="c${attrs[y][x] & 15} b${(attrs[y][x] >> 4) & 7}${attrs[y][x] & 128 ? ' blink' : ''}${x === cx - 1 && y === cy - 1 ? ' cursor' : ''}">${escape(c)}</span>`).join('')).join('\n');
  const palette = ['#000', '#0000a8', '#00a800', '#00a8a8', '#a80000', '#a800a8', '#a85400', '#a8a8a8',
    '#545454', '#5454ff', '#54ff54', '#54ffff', '#ff5454', '#ff54ff', '#ffff54', '#fff'];
  const terminal = `<!DOCTYPE html><meta charset="utf-8"><style>body { margin: 0; background: #000; display: flex; justify-content: center; }
pre { font: 28px monospace; line-height: 1.1; margin: 0; } ${palette.map((c, i) => `.c${i} { color: ${c}; } .b${i} { background: ${c}; }`).join(' ')}
.off .blink { color: transparent; } .cursor { box-shadow: inset 0 -3px currentColor; } .hide .cursor { box-shadow: none; }</style>
<pre id="t">${html}</pre><script>const t = document.getElementById('t'); let n = 0;
setInterval(() => { t.classList.toggle('hide'); if (++n % 2 === 0) t.classList.toggle('off'); }, 8000 / 70);</script>`;
  const termServer = await startServer(SiteDir, 0, { '/term.html': { status: 200, body: terminal, type: 'text/html; charset=utf-8' } });
  const beforeRest = RefSite ? await startServer(RefSite, 0, { '/Data.txt': { status: 200, body: data } }) : null;
  const allCpu = async () => (await browserCdp.send('SystemInfo.getProcessInfo')).processInfo.reduce((sum, p) => sum + p.cpuTime, 0);
  // One window of 10 s on a page; the pages are taken in turn, three
  // rounds, and each keeps its lowest: the load of the machine drifts.
  const wholeRest = async (target, ready) => {
    const context = await browser.newContext({ viewport: { width: 1366, height: 768 } });
    const page = await context.newPage();
    await page.goto(target);
    await page.waitForFunction(ready);
    await sleep(1000);
    const c0 = await allCpu();
    await sleep(10000);
    const used = (await allCpu() - c0) * 10;
    await context.close();
    return used;
  };
  const waiting = () => window.quorvandel && window.quorvandel.waiting;
  const pages = [{ name: 'mine', url, ready: waiting },
    { name: 'term', url: `http://127.0.0.1:${termServer.address().port}/term.html`, ready: () => true }];
  if (beforeRest) pages.push({ name: 'was', url: `http://127.0.0.1:${beforeRest.address().port}/`, ready: waiting });
  const least = {};
  for (let round = 0; round < 3; ++round)
    for (const p of pages) least[p.name] = Math.min(least[p.name] ?? Infinity, await wholeRest(p.url, p.ready));
  termServer.close();
  if (beforeRest) beforeRest.close();
  const { mine, term, was } = least;
  row('CPU at rest, all browser processes, vs a web terminal page', `${mine.toFixed(2)} % of a core`, `${term.toFixed(2)} % web terminal page`,
    (mine / term).toFixed(2), '< web terminal', mine < term);
  if (beforeRest)
    row('CPU at rest, all browser processes, vs the page before it scaled', `${mine.toFixed(2)} % of a core`, `${was.toFixed(2)} % page before`,
      (mine / was).toFixed(2), '<= page before + 0.5 points', mine <= was + 0.5);
} catch (e) {
  if (e !== 'skip') throw e;
} finally {
  server.close();
  await browser.close();
}

// 4. Hidden tab: headed chromium under Xvfb, the page in one tab and a
// second tab opened in front of it once its countdown has begun.
async function countdown(headed, hide, soundOff) {
  const { server, url } = await serve(data);
  const tab = await headed.openTab(url);
  try {
    // Text input needs the window's focus, which a closed tab may have taken.
    await headed.send('Page.bringToFront', {}, tab.sessionId);
    for (let i = 0; i < 100 && !(await headed.evaluate(tab, 'window.quorvandel && window.quorvandel.waiting')); ++i) await sleep(50);
    // A window just mapped may drop the first keys: pressed again until the
    // countdown has begun.
    const begun = () => headed.evaluate(tab, "window.quorvandel.events().some(e => e.endsWith(' pause " + StepMs + "'))");
    for (let round = 0; round < 5 && !(await begun()); ++round) {
      if (soundOff) {
        // Text input, no keydown: no AudioContext is ever made, so the tab
        // never was audible (Chrome spares tabs audible in the last 30 s).
        // Down and Enter come as the terminal's escape sequences.
        await headed.send('Input.insertText', { text: '\x1b[B\x1b[B\x1b[B\x1bOM' }, tab.sessionId);
      } else {
        for (let i = 0; i < 3; ++i) await headed.press(tab, 'ArrowDown', 'ArrowDown', 40);
        await headed.press(tab, 'Enter', 'Enter', 13, '\r');
      }
      for (let i = 0; i < 20 && !(await begun()); ++i) await sleep(50);
    }
    let front = null;
    if (hide) {
      await sleep(300);
      front = await headed.openTab('about:blank');
    }
    await sleep(500);
    const state = await headed.evaluate(tab, 'document.visibilityState');
    const wanted = `window.quorvandel.events().filter(e => e.endsWith(' pause ${StepMs}')).length >= ${simSteps.length}`;
    for (let i = 0; i < 1200 && !(await headed.evaluate(tab, wanted)); ++i) await sleep(100);
    const events = await headed.evaluate(tab, 'window.quorvandel.events()');
    if (front) await headed.send('Target.closeTarget', { targetId: front.targetId });
    return { state, ...stepFigures(stepTimes(events)) };
  } finally {
    await headed.send('Target.closeTarget', { targetId: tab.targetId });
    server.close();
  }
}

const headed = await launchHeaded(chromiumPath(), [...launchArgs(), '--autoplay-policy=no-user-gesture-required']);
try {
  for (const soundOff of [false, true]) {
    const sound = soundOff ? 'sound off' : 'sound on';
    const visible = await countdown(headed, false, soundOff);
    const hidden = await countdown(headed, true, soundOff);
    const drift = (hidden.span - visible.span) / visible.span;
    row(`countdown in a hidden tab, ${sound} (tab ${hidden.state})`, `${hidden.span.toFixed(0)} ms`, `${visible.span.toFixed(0)} ms visible (${visible.state})`,
      (hidden.span / visible.span).toFixed(4), 'drift <= 1 %', hidden.state === 'hidden' && Math.abs(drift) <= 0.01);
  }
} finally {
  await headed.close();
}
