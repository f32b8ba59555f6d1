// The page on the hosts a site meets, one case a process (CTest runs each
// by name):   node tests/web/hosting.mjs CASE
// Each hosting mistake gives its message in the page or works; the
// teacher's question file gets the checker's findings below the console;
// the service worker plays the page offline; the page is installable; the
// single file plays from a disk. With QUORVANDEL_SHOTS set, the player's
// view of each case is saved there as a PNG.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { chromium } from 'playwright-core';
import { Sim, SiteDir, chromiumPath, key, launch, launchArgs, play, runCase, runSim, screenDiff, settle } from './harness.mjs';
import { startServer } from '../../tools/serve.mjs';

const Shots = process.env.QUORVANDEL_SHOTS;
const Checker = join(dirname(Sim), 'quorvandel-check');
const SingleFile = join(dirname(SiteDir), 'quorvandel.html');
const MakeSingleFile = join(dirname(fileURLToPath(import.meta.url)), '../../tools/make-single-file');
const SingleFileGzipMax = 80 * 1024;

const question = (text, letter) => text + '.'.repeat(49 - text.length) + '%' + letter + '\r\n';
const clean = question('Question 1', 'A') + question('Question 2', 'B');
// The page's own Data.txt, as the tests serve it.
const served = readFileSync(join(SiteDir, 'Data.txt'));

async function shot(page, name) {
  if (Shots) await page.screenshot({ path: join(Shots, name + '.png') });
}

// The site served as a host would: options as startServer takes them; data
// (a Buffer or string, or an HTTP status) as Data.txt, the site's own when
// undefined. Returns the server, the page's address and the routes, which
// a case may change while the server runs.
async function host({ data, base = '/', ...options } = {}) {
  const routes = {};
  if (typeof data === 'number') routes[base + 'Data.txt'] = { status: data };
  else if (data !== undefined) routes[base + 'Data.txt'] = { status: 200, body: data };
  const server = await startServer(options.root || SiteDir, 0, routes, { base, ...options });
  return { server, routes, url: `http://127.0.0.1:${server.address().port}${base}` };
}

function stop(server) {
  server.closeAllConnections();
  server.close();
}

const notes = page => page.evaluate(() => {
  const box = document.getElementById('notes');
  return Object.fromEntries(Array.from(box ? box.querySelectorAll('p') : [], p => [p.dataset.kind, p.textContent]));
});

// The page reached the simulator's title screen: the program runs.
async function plays(page, data = served) {
  const sim = runSim(data, []);
  assert.equal(screenDiff(await settle(page, sim), sim.screen), '');
}

// The message of a page that cannot run, once it is there; the console
// stays black and nothing is drawn.
async function fatal(page) {
  await page.waitForSelector('#notes p[data-kind="fatal"]', { timeout: 20000 });
  const text = (await notes(page)).fatal;
  assert.equal(await page.evaluate(() => window.quorvandel ? window.quorvandel.paints : 0), 0);
  // In the console's place, across the middle of the window: nothing else
  // of the page takes its room.
  const [box, width, height] = await page.evaluate(() => {
    const r = document.getElementById('notes').getBoundingClientRect();
    return [{ left: r.left, right: r.right, top: r.top, bottom: r.bottom }, innerWidth, innerHeight];
  });
  assert.ok(box.left < width / 2 && box.right > width / 2 && box.top < height / 2 && box.bottom > height / 2,
    `the message is not in the middle of the window: ${JSON.stringify(box)}`);
  return text;
}

const cases = {
  // Served with any type or none, from a sub-path, the wasm compiles from
  // its bytes and the page plays; behind a gzip-encoding host too.
  async types(browser) {
    for (const [name, type] of [['octet', 'application/octet-stream'], ['none', null],
      ['charset', 'application/wasm; charset=utf-8'], ['wasm', 'application/wasm']]) {
      const { server, url } = await host({ base: '/quiz/', types: { '.wasm': type } });
      try {
        const page = await browser.newPage();
        const errors = [];
        page.on('pageerror', e => errors.push(e.message));
        await page.goto(url);
        await plays(page);
        assert.deepEqual(errors, [], `wasm as ${type}`);
        assert.deepEqual(await notes(page), {}, `wasm as ${type}`);
        if (name === 'octet') await shot(page, 'wasm-octet-stream');
        await page.close();
      } finally {
        stop(server);
      }
    }
  },

  // No wasm, a wasm that is something else, no page.js or quorvandel.js,
  // no WebAssembly at all: a message naming the file or the cause, and the fix.
  async missing(browser) {
    const table = [
      { shot: 'wasm-missing', routes: { '/quorvandel.wasm': { status: 404 } }, says: /chybí soubor quorvandel\.wasm \(HTTP 404\)/ },
      { shot: 'wasm-html', routes: { '/quorvandel.wasm': { status: 200, type: 'text/html', body: '<!DOCTYPE html><p>Not here</p>' } },
        says: /quorvandel\.wasm není platný program WebAssembly \(server ho poslal jako „text\/html“\)/ },
      { shot: 'wasm-forbidden', routes: { '/quorvandel.wasm': { status: 403 } }, says: /quorvandel\.wasm se ze serveru nepodařilo načíst \(HTTP 403\)/ },
      { shot: 'page-js-missing', routes: { '/page.js': { status: 404 } }, says: /Soubor page\.js se nenačetl/ },
      { shot: 'module-js-missing', routes: { '/quorvandel.js': { status: 404 } }, says: /Soubor quorvandel\.js se nenačetl/ },
      { shot: 'page-js-broken', routes: { '/page.js': { status: 200, type: 'text/javascript', body: 'const x = ;' } }, says: /Skript stránky selhal: .*\(page\.js:1\)/ },
      { shot: 'no-webassembly', routes: {}, init: () => { delete window.WebAssembly; }, says: /neumí WebAssembly/ },
    ];
    for (const c of table) {
      const { server, routes, url } = await host();
      Object.assign(routes, c.routes);
      try {
        const page = await browser.newPage();
        if (c.init) await page.addInitScript(c.init);
        await page.goto(url);
        assert.match(await fatal(page), c.says, c.shot);
        await shot(page, c.shot);
        await page.close();
      } finally {
        stop(server);
      }
    }
  },

  // index.html from a disk: the message names file:// and the single file.
  async file(browser) {
    const page = await browser.newPage();
    await page.goto('file://' + join(SiteDir, 'index.html'));
    assert.match(await fatal(page), /otevřená přímo ze souboru \(file:\/\/\).*quorvandel\.html/s);
    await shot(page, 'file-url');
  },

  // A Content-Security-Policy of default-src 'self': a message naming the
  // source wasm needs; with that source the page plays a countdown.
  async csp(browser) {
    for (const policy of ["default-src 'self'", "default-src 'self' 'wasm-unsafe-eval'"]) {
      const { server, url } = await host({ headers: { 'Content-Security-Policy': policy } });
      try {
        const page = await browser.newPage();
        await page.goto(url);
        if (!policy.includes('wasm')) {
          assert.match(await fatal(page), /Content-Security-Policy.*'wasm-unsafe-eval'/s);
          await shot(page, 'csp-self');
        } else {
          const script = [key(0, 'Enter'), key(10, 'A')];
          const sim = runSim(served, script, 1000);
          await play(page, script, sim);
          assert.equal(screenDiff(await settle(page, sim, 1000), sim.screen), '');
          await shot(page, 'csp-wasm-unsafe-eval');
        }
        await page.close();
      } finally {
        stop(server);
      }
    }
  },

  // At /quiz, with no slash and a host that gives the index there, the
  // page goes to /quiz/ and plays.
  async slash(browser) {
    const { server, url } = await host({ base: '/quiz/' });
    try {
      const page = await browser.newPage();
      await page.goto(url.replace(/\/$/, ''));
      await plays(page);
      assert.equal(new URL(page.url()).pathname, '/quiz/');
      await shot(page, 'quiz-no-slash');
    } finally {
      stop(server);
    }
  },

  // The teacher's file: each finding the checker gives is a line below the
  // console in its words; a clean file gives none. The quiz still plays the
  // bytes as they are. Picked, the file's own name is in the line.
  async findings(browser) {
    const checked = (data, name = 'Data.txt') => {
      const dir = mkdtempSync(join(tmpdir(), 'quorvandel-check-'));
      try {
        writeFileSync(join(dir, name), data);
        return spawnSync(Checker, ['--quiet', name], { cwd: dir, encoding: 'utf8' }).stdout.trim().split('\n');
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    };
    const bareLf = clean.replace(/\r\n/g, '\n');
    const utf8 = Buffer.from(question('Otázka č. 1 — řeřicha', 'A'), 'utf8');
    const table = [
      { shot: 'findings-bare-lf', data: bareLf, says: /the line ends with a bare LF/ },
      { shot: 'findings-utf8', data: utf8, says: /look like UTF-8 for "á".*iconv -f UTF-8 -t CP852/ },
      // Found last, shown first: the question's rows (line 1) after its
      // answer letter (line 15).
      { shot: 'findings-several', data: 'Row\r\n'.repeat(14) + 'Last row%a\r\n', says: /^Data\.txt:1: warning: the question needs 15 rows.*\nData\.txt:15: error: answer letter "a" is lower case/s },
      { shot: 'findings-clean', data: clean, says: null },
    ];
    for (const c of table) {
      const { server, url } = await host({ data: c.data });
      try {
        const page = await browser.newPage();
        await page.goto(url);
        await plays(page, c.data);
        if (c.says) {
          await page.waitForSelector('#notes p[data-kind="check"]');
          const line = (await notes(page)).check;
          assert.match(line, c.says);
          const cli = checked(c.data);
          assert.deepEqual(line.split('\n'), cli.length > 3 ? [...cli.slice(0, 3), line.split('\n')[3]] : cli);
        } else {
          // The clean file's check has run: a file with a finding shows its
          // line by then.
          await page.evaluate(() => checkQuestions('Data.txt', new Blob(['x%a\r\n'])).then(() => checkQuestions('Data.txt', new Blob([]))));
          assert.deepEqual(await notes(page), {});
        }
        // The quiz reads the file as it stands: the first question as the
        // simulator shows it.
        const sim = runSim(c.data, [key(0, 'Enter')], 100);
        await play(page, [key(0, 'Enter')], sim);
        assert.equal(screenDiff(await settle(page, sim, 100), sim.screen), '');
        await shot(page, c.shot);
        // A picked file is checked under its own name.
        if (c.says) {
          await page.setInputFiles('#pick', { name: 'otazky.txt', mimeType: 'text/plain', buffer: Buffer.from(c.data) });
          await page.waitForFunction(() => /^otazky\.txt:/.test(document.querySelector('#notes p[data-kind="check"]').textContent));
          assert.equal((await notes(page)).check.split('\n')[0], checked(c.data, 'otazky.txt')[0]);
        }
        await page.close();
      } finally {
        stop(server);
      }
    }
  },

  // No Data.txt on the server: the end line says what error 002 means here.
  async error002(browser) {
    const { server, url } = await host({ data: 404 });
    try {
      const page = await browser.newPage();
      await page.goto(url);
      await page.waitForFunction(() => window.quorvandel && window.quorvandel.waiting);
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.quorvandel.status !== null);
      assert.match(await page.locator('#status').textContent(),
        /^Program skončil: Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\. Soubor Data\.txt na serveru není/);
      await shot(page, 'data-missing-002');
    } finally {
      stop(server);
    }
  },

  // Visited once, the page plays with the server gone, its questions from
  // the last copy with a line saying so; back online, Data.txt is the
  // server's again, and its 404 is error 002.
  async offline(browser) {
    const context = await browser.newContext();
    let { server, routes, url } = await host({ data: clean });
    const port = server.address().port;
    const page = await context.newPage();
    await page.goto(url);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.reload();
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    await plays(page, clean);
    // Another page of the folder (a teacher's single file, say) is the
    // server's, not the quiz again from the worker's cache.
    routes['/other.html'] = { status: 200, body: '<title>other</title>', type: 'text/html' };
    const other = await context.newPage();
    await other.goto(url + 'other.html');
    assert.equal(await other.title(), 'other');
    await other.close();
    stop(server);

    await page.reload();
    await plays(page, clean);
    const script = [key(0, 'Enter')];
    let sim = runSim(clean, script, 100);
    await play(page, script, sim);
    assert.equal(screenDiff(await settle(page, sim, 100), sim.screen), '');
    assert.match((await notes(page)).data, /Bez připojení k síti: otázky jsou z poslední uložené kopie Data\.txt/);
    await shot(page, 'offline-reload');

    server = await startServer(SiteDir, port, routes);
    try {
      routes['/Data.txt'] = { status: 404 };
      await page.reload();
      await page.waitForFunction(() => window.quorvandel && window.quorvandel.waiting);
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.quorvandel.status !== null);
      assert.equal(await page.evaluate(() => window.quorvandel.status), 2);
      assert.deepEqual(await notes(page), {});
    } finally {
      stop(server);
      await context.close();
    }
  },

  // A changed site is a new service worker: the visit after the change
  // installs it, and the next load runs the new files.
  async update(browser) {
    const root = mkdtempSync(join(tmpdir(), 'quorvandel-site-'));
    cpSync(SiteDir, root, { recursive: true });
    const { server, url } = await host({ root });
    const context = await browser.newContext();
    try {
      const page = await context.newPage();
      await page.goto(url);
      await page.evaluate(() => navigator.serviceWorker.ready);
      const marked = () => page.evaluate(() => window.siteMark || null);
      const sw = join(root, 'service_worker.js');
      writeFileSync(join(root, 'page.js'), readFileSync(join(root, 'page.js'), 'utf8') + '\nwindow.siteMark = "new";\n');
      writeFileSync(sw, readFileSync(sw, 'utf8').replace(/const Version = '[^']*'/, "const Version = 'changed'"));
      await page.reload();
      await plays(page);
      // The new worker has taken over, with the new files, the old cache gone.
      const caches = () => page.evaluate(() => caches.keys());
      for (let tries = 0; ; ++tries) {
        const names = (await caches()).filter(k => k.startsWith('quorvandel-site-'));
        if (names.length === 1 && names[0] === 'quorvandel-site-changed') break;
        assert.ok(tries < 200, 'the changed site\'s worker did not take over: ' + names);
        await page.waitForTimeout(50);
      }
      assert.equal(await marked(), null, 'the load that found the change runs the files it had');
      await page.reload();
      await plays(page);
      assert.equal(await marked(), 'new');
    } finally {
      stop(server);
      await context.close();
      rmSync(root, { recursive: true, force: true });
    }
  },

  // Chromium's own installability check finds nothing missing. In a
  // profile of its own: a browser's private window installs nothing.
  async install() {
    const { server, url } = await host();
    const profile = mkdtempSync(join(tmpdir(), 'quorvandel-profile-'));
    const context = await chromium.launchPersistentContext(profile, { executablePath: chromiumPath(), args: launchArgs() });
    try {
      const page = await context.newPage();
      await page.goto(url);
      await page.evaluate(() => navigator.serviceWorker.ready);
      const cdp = await page.context().newCDPSession(page);
      const manifest = await cdp.send('Page.getAppManifest');
      assert.deepEqual(manifest.errors, []);
      assert.match(manifest.url, /manifest\.webmanifest$/);
      const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
      assert.deepEqual(installabilityErrors, []);
      const parsed = JSON.parse(manifest.data);
      assert.equal(parsed.display, 'fullscreen');
      assert.equal(parsed.orientation, 'landscape');
      await shot(page, 'installable');
    } finally {
      stop(server);
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    }
  },

  // The single file from a disk plays its own Data.txt, a picked file too;
  // a teacher's questions put into it with make-single-file play there. It
  // fits in 80 KB after gzip.
  async single(browser) {
    const html = readFileSync(SingleFile);
    assert.ok(gzipSync(html, { level: 9 }).length <= SingleFileGzipMax, `${gzipSync(html).length} bytes after gzip`);
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', e => errors.push(e.message));
    await page.goto('file://' + SingleFile);
    await plays(page);
    await shot(page, 'single-file');
    const own = question('Own question', 'B');
    await page.setInputFiles('#pick', { name: 'otazky.txt', mimeType: 'text/plain', buffer: Buffer.from(own) });
    const script = [key(0, 'Enter')];
    let sim = runSim(own, script, 100);
    await play(page, script, sim);
    assert.equal(screenDiff(await settle(page, sim, 100), sim.screen), '');
    assert.deepEqual(errors, []);

    const dir = mkdtempSync(join(tmpdir(), 'quorvandel-single-'));
    try {
      writeFileSync(join(dir, 'otazky.txt'), clean.replace(/\r\n/g, '\n'));
      execFileSync(MakeSingleFile, ['--data', join(dir, 'otazky.txt'), '-o', join(dir, 'moje.html'), SingleFile], { stdio: 'pipe' });
      const mine = await browser.newPage();
      await mine.goto('file://' + join(dir, 'moje.html'));
      await plays(mine, clean.replace(/\r\n/g, '\n'));
      await mine.waitForSelector('#notes p[data-kind="check"]');
      assert.match((await notes(mine)).check, /^Data\.txt:1: warning: the line ends with a bare LF/m);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  },
};

await runCase(cases, 'hosting.mjs');
