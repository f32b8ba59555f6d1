// What the web tests share: the site served from loopback on a port of its
// own, Debian's chromium driven by playwright-core (or Debian's Firefox ESR
// by puppeteer-core over WebDriver BiDi, behind the same few calls),
// quorvandel-sim run on the same keys, and the comparison of the two
// screens cell by cell.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import puppeteer from 'puppeteer-core';
import { startServer } from '../../tools/serve.mjs';

export const SiteDir = process.env.QUORVANDEL_SITE;
export const Sim = process.env.QUORVANDEL_SIM;

export function chromiumPath() {
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
}

// As root, chromium runs only without its sandbox.
export function launchArgs() {
  return process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
}

// QUORVANDEL_BROWSER=firefox runs the tests in Firefox ESR.
export const Engine = process.env.QUORVANDEL_BROWSER || 'chromium';

export async function launch(options = {}) {
  if (Engine === 'firefox') return launchFirefox();
  return chromium.launch({ executablePath: chromiumPath(), args: launchArgs(), ...options });
}

// Playwright's names of the keys held with another ("Control+c").
const Held = { Control: 'Control', Shift: 'Shift', Alt: 'Alt' };

// The calls of Playwright's page that the tests use, on a puppeteer page.
function asPlaywrightPage(page) {
  return {
    goto: url => page.goto(url),
    addInitScript: fn => page.evaluateOnNewDocument(fn),
    on: (event, handler) => page.on(event, handler),
    close: () => page.close(),
    title: () => page.title(),
    screenshot: options => page.screenshot(options),
    waitForTimeout: ms => new Promise(resolve => setTimeout(resolve, ms)),
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    waitForFunction: (fn, arg, { polling = 'raf', timeout = 30000 } = {}) =>
      page.waitForFunction(fn, { polling, timeout }, arg),
    locator: selector => ({ textContent: () => page.$eval(selector, e => e.textContent) }),
    // The file stays until the browser closes: the page reads it later.
    async setInputFiles(selector, { name, buffer }) {
      const path = join(uploads, name);
      writeFileSync(path, buffer);
      await (await page.$(selector)).uploadFile(path);
    },
    keyboard: {
      async press(combo) {
        const keys = combo.split('+');
        const main = keys.pop();
        for (const k of keys) await page.keyboard.down(Held[k]);
        await page.keyboard.press(main);
        for (const k of keys.reverse()) await page.keyboard.up(Held[k]);
      },
      type: text => page.keyboard.type(text),
      insertText: text => page.keyboard.sendCharacter(text),
    },
  };
}

let uploads = null;

// Reduced motion is Firefox's setting, not a page's: pages that ask for it
// open in a second Firefox with the setting made.
async function launchFirefox() {
  uploads = mkdtempSync(join(tmpdir(), 'quorvandel-upload-'));
  const start = prefs => puppeteer.launch({ browser: 'firefox', executablePath: firefoxPath(), headless: true,
    protocol: 'webDriverBiDi', extraPrefsFirefox: prefs });
  const browser = await start({});
  let reduced = null;
  return {
    engine: 'firefox',
    async newPage({ viewport = { width: 1280, height: 720 }, reducedMotion } = {}) {
      if (reducedMotion === 'reduce' && !reduced) reduced = await start({ 'ui.prefersReducedMotion': 1 });
      const page = await (reducedMotion === 'reduce' ? reduced : browser).newPage();
      // puppeteer sends a screen orientation override with every viewport,
      // which an older Firefox ESR (140) does not know; the viewport itself
      // is set all the same.
      try {
        await page.setViewport(viewport);
      } catch (e) {
        if (!/setScreenOrientationOverride/.test(e.message)) throw e;
      }
      return asPlaywrightPage(page);
    },
    async close() {
      await browser.close();
      if (reduced) await reduced.close();
      rmSync(uploads, { recursive: true, force: true });
    },
  };
}

export function firefoxPath() {
  return execFileSync('sh', ['-c', 'command -v firefox-esr || command -v firefox'], { encoding: 'utf8' }).trim();
}

// Serves the site with Data.txt as given: a Buffer or string, or an HTTP
// status to answer with.
export async function serve(data) {
  const routes = {};
  if (typeof data === 'number') routes['/Data.txt'] = { status: data };
  else if (data !== undefined) routes['/Data.txt'] = { status: 200, body: data };
  const server = await startServer(SiteDir, 0, routes);
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

// Runs quorvandel-sim with --events on a key script in a folder holding
// data as Data.txt (none when data is null). Returns its events, the
// pauses with their starts, the last screen (or the one at dumpAt ms) and
// the end line.
export function runSim(data, script, dumpAt = null) {
  const dir = mkdtempSync(join(tmpdir(), 'quorvandel-web-'));
  try {
    if (data !== null) writeFileSync(join(dir, 'Data.txt'), data);
    writeFileSync(join(dir, 'keys'), script.map(s => `${s.t} ${s.sim}\n`).join(''));
    const dumps = dumpAt === null ? [] : ['--dump-at', String(dumpAt)];
    const run = spawnSync(Sim, ['--keys', join(dir, 'keys'), '--events', ...dumps], { cwd: dir, encoding: 'utf8', maxBuffer: 1 << 28 });
    if (run.status === null) throw new Error('quorvandel-sim did not end: ' + run.error);
    const lines = run.stdout.split('\n');
    const events = [], pauses = [];
    let screen = null;
    for (let i = 0; i < lines.length; ++i) {
      const line = lines[i];
      if (line.startsWith('screen ')) {
        if (screen === null || dumpAt === null) screen = lines.slice(i, i + 53).join('\n');
        i += 52;
      } else if (/^\d+ (pause|tone|key) /.test(line) || line.startsWith('stdout ')) {
        events.push(line);
        const m = /^(\d+) pause (\d+)$/.exec(line);
        if (m) pauses.push({ start: Number(m[1]), ms: Number(m[2]) });
      } else if (line.startsWith('end ')) {
        return { events, pauses, screen, end: line };
      }
    }
    throw new Error('quorvandel-sim gave no end line:\n' + run.stdout.slice(-2000) + run.stderr);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Written out again in each waiting predicate below: they run in the page,
// where a policy without 'unsafe-eval' forbids evaluating its text.
const pauseCount = () => window.quorvandel.events().filter(e => / pause /.test(e)).length;

// Plays the script on the page: each key goes in at the point of the
// program where the simulator took it. A key the simulator got during its
// n-th pause is pressed during the page's n-th pause; one it got while the
// program waited is pressed once the page waits after as many pauses.
export async function play(page, script, sim) {
  for (const step of script) {
    // A pause that starts at the key's time starts after the key is taken.
    const n = sim.pauses.filter(p => p.start < step.t).length;
    const last = sim.pauses[n - 1];
    const waits = !last || step.t > last.start + last.ms;
    await page.waitForFunction(([n, waits]) => {
      const q = window.quorvandel;
      const count = q.events().filter(e => / pause /.test(e)).length;
      return q.status !== null || count > n || (count === n && (!waits || q.waiting));
    }, [n, waits], { polling: 1, timeout: 60000 });
    const count = await page.evaluate(`(${pauseCount})()`);
    if (count !== n) throw new Error(`key ${step.sim} at ${step.t}: the page was past pause ${n} (at ${count})`);
    await step.web(page);
  }
}

// Waits until the page's program has ended or waits for a key with all the
// simulator's pauses behind it, or with at set, until it is in the pause
// the simulator was in at that time; returns its dump.
export async function settle(page, sim, at = null) {
  if (at !== null) {
    const n = sim.pauses.filter(p => p.start <= at).length;
    await page.waitForFunction(n => window.quorvandel.events().filter(e => / pause /.test(e)).length >= n, n,
      { polling: 1, timeout: 60000 });
    const [count, dump] = await page.evaluate(`[(${pauseCount})(), window.quorvandel.dump()]`);
    if (count !== n) throw new Error(`the page was past pause ${n} (at ${count}) for the screen at ${at}`);
    return dump;
  }
  const total = sim.pauses.length;
  await page.waitForFunction(total => {
    const q = window.quorvandel;
    return q.status !== null || (q.waiting && q.events().filter(e => / pause /.test(e)).length >= total);
  }, total, { polling: 5, timeout: 60000 });
  return page.evaluate(() => window.quorvandel.dump());
}

// The rows that differ between two dumps, the time line left out.
export function screenDiff(web, sim) {
  const rows = dump => dump.replace(/\n$/, '').split('\n').slice(1);
  const a = rows(web), b = rows(sim);
  const out = [];
  for (let i = 0; i < Math.max(a.length, b.length); ++i)
    if (a[i] !== b[i]) out.push(`line ${i + 2}:\n  web ${a[i]}\n  sim ${b[i]}`);
  return out.join('\n');
}

// Key steps: t is the simulator's time, sim its key name, web what the page gets.
export const key = (t, sim, web = sim) => ({ t, sim, web: page => page.keyboard.press(web) });

// Runs the case that the command line names, in a browser of its own.
export async function runCase(cases, script) {
  const name = process.argv[2];
  if (!cases[name]) {
    console.error(`usage: ${script} ${Object.keys(cases).join('|')}`);
    process.exit(64);
  }
  const browser = await launch();
  try {
    await cases[name](browser);
    console.log(`web ${name}: passed`);
  } finally {
    await browser.close();
  }
}
