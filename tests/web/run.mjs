// The web page's tests, one case a process (CTest runs each by name):
//   node tests/web/run.mjs CASE            QUORVANDEL_BROWSER=firefox node tests/web/run.mjs CASE
// Each plays keys on the page in headless chromium (or Firefox ESR) and on
// quorvandel-sim, and compares the screens cell by cell. The cases of the
// player's devices and aids are players.mjs's.
import assert from 'node:assert/strict';
import { Engine, key, launch, play, runCase, runSim, screenDiff, serve, settle } from './harness.mjs';
import { playerCases } from './players.mjs';

// A question of 50 characters: a countdown step of 200 ms at level 1, long
// enough for a key to reach the page within the step it is meant for.
const question = (text, letter) => text + '.'.repeat(49 - text.length) + '%' + letter + '\r\n';
const fourQuestions = question('Question 1', 'A') + question('Question 2', 'B') + question('Question 3', 'C') +
  question('Question 4', 'D');

// Code page 852 codes of the Czech letters typed below, as the simulator's
// key names.
const Cp852 = { 'ř': 0xFD, 'ě': 0xD8, 'é': 0x82, 'ž': 0xA7, 'Ž': 0xA6, 'ť': 0x9C, 'č': 0x9F, 'ý': 0xEC, 'ů': 0x85, 'ň': 0xE5 };
const simName = c => c === ' ' ? 'Space' : Cp852[c] ? '0x' + Cp852[c].toString(16).toUpperCase() : c;

// Text typed from t on, one simulator key every 10 ms; the page gets it all
// through web(page) at the first of them.
function typed(t, text, web) {
  return Array.from(text).map((c, i) => ({ t: t + 10 * i, sim: simName(c), web: i === 0 ? web : async () => {} }));
}

// A key as a Czech keyboard layout sends it: keydown with the composed
// letter as its key, no text input event of its own.
async function czechKey(page, cdp, key, code, modifiers = 0) {
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', key, code, text: key === 'Dead' ? '' : key, modifiers });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code, modifiers });
}

// Plays the script on the simulator and the page and compares the last
// screens, or those at the simulator's time at.
async function compareRun(browser, data, script, { served = data, at = null } = {}) {
  const sim = runSim(data, script, at);
  const { server, url } = await serve(served);
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', e => errors.push(e.message));
    await page.goto(url);
    await play(page, script, sim);
    const dump = await settle(page, sim, at);
    const diff = screenDiff(dump, sim.screen);
    assert.equal(diff, '', 'the page and the simulator differ:\n' + diff);
    assert.deepEqual(errors, []);
    const status = await page.evaluate(() => window.quorvandel.status);
    const events = await page.evaluate(() => window.quorvandel.events());
    return { page, sim, status, events };
  } finally {
    server.close();
  }
}

const exitStatus = sim => { const m = /exit (\d+)$/.exec(sim.end); return m ? Number(m[1]) : null; };
const stdoutOf = events => events.filter(e => e.startsWith('stdout '));

const cases = {
  // The title screen and the menu, and the menu moved.
  async title(browser) {
    await compareRun(browser, fourQuestions, []);
    await compareRun(browser, fourQuestions, [key(0, 'Down', 'ArrowDown'), key(10, 'Down', 'ArrowDown'), key(20, 'Up', 'ArrowUp')]);
  },

  // Right, wrong, a time-out and K, then the result screen with Czech text
  // typed four ways: text input with no keydown, keydown with the composed
  // letter, a dead key, and AltGr; then edited.
  async run(browser) {
    let cdp = null;
    // Firefox is driven without the DevTools protocol: its keys are typed.
    const viaCdp = keys => async page => {
      if (Engine === 'firefox') return page.keyboard.type(keys.map(k => k[0]).filter(k => k !== 'Dead').join(''));
      cdp = cdp || await page.context().newCDPSession(page);
      for (const k of keys) await czechKey(page, cdp, ...k);
    };
    const script = [
      key(0, 'Enter'), key(10, 'A'), key(1260, 'C'), key(11510, 'K'),
      ...typed(13000, 'Žluťoučký kůň', page => page.keyboard.type('Žluťoučký kůň')),
      ...typed(13200, 'řě', viaCdp([['ř', 'Digit5'], ['ě', 'Digit2']])),
      ...typed(13300, 'é', viaCdp([['Dead', 'Equal'], ['é', 'KeyE']])),
      ...typed(13400, '@', viaCdp([['@', 'KeyV', 3]])),
      // Backspace edits the line; F1 and an arrow give no character.
      key(13500, 'Backspace'), key(13510, 'F1'), key(13520, 'Left', 'ArrowLeft'), key(13530, 'Backspace'),
    ];
    const { sim, events } = await compareRun(browser, fourQuestions, script);
    const verdicts = e => e.filter(l => / key /.test(l)).map(l => l.replace(/^\d+ /, ''));
    assert.deepEqual(verdicts(events), verdicts(sim.events));
  },

  // Ctrl-C in the menu and in a countdown: "^C" and status 255.
  async break(browser) {
    for (const script of [[key(0, 'Ctrl-c', 'Control+c')], [key(0, 'Enter'), key(100, 'Ctrl-c', 'Control+c')]]) {
      const { sim, status, events } = await compareRun(browser, fourQuestions, script);
      assert.equal(status, 255);
      assert.equal(exitStatus(sim), 255);
      assert.deepEqual(stdoutOf(events), ['stdout ^C']);
    }
  },

  // No Data.txt (HTTP 404) is error 002, as a missing file; 403 is 013 at
  // the same place.
  async missing(browser) {
    const script = [key(0, 'Enter')];
    const { sim, status, events } = await compareRun(browser, null, script, { served: 404 });
    assert.equal(status, 2);
    assert.deepEqual(stdoutOf(events), stdoutOf(sim.events));
    const forbidden = runSim(null, script);
    const { server, url } = await serve(403);
    try {
      const page = await browser.newPage();
      await page.goto(url);
      await play(page, script, forbidden);
      await page.waitForFunction(() => window.quorvandel.status !== null);
      assert.equal(await page.evaluate(() => window.quorvandel.status), 13);
      const line = stdoutOf(await page.evaluate(() => window.quorvandel.events()))[0];
      assert.equal(line, stdoutOf(sim.events)[0].replace('error 002', 'error 013'));
      assert.match(await page.locator('#status').textContent(), /Runtime error 013/);
    } finally {
      server.close();
    }
  },

  // Every byte 0-255, escape sequences, NULs and markup in the question:
  // glyphs on the canvas, nothing in the page.
  async hostile(browser) {
    const all = Buffer.from(Array.from({ length: 256 }, (_, i) => i).filter(b => b !== 26 && b !== 37));
    const data = Buffer.concat([
      Buffer.from('<img src=x onerror="document.title=\'owned\'"><script>document.title="owned"</script>\x1b[2J\x1b]0;x\x07\0\0'),
      all, Buffer.from('%A\r\n'),
    ]);
    // The question's screen, in the countdown's first step.
    const { page } = await compareRun(browser, data, [key(0, 'Enter')], { at: 100 });
    assert.equal(await page.evaluate(() => document.querySelectorAll('img, script:not([src]):not(#slash)').length), 0);
    assert.equal(await page.title(), 'QUORVANDEL');
  },

  // A whole countdown at level 4 run out, and the time-out's six joined
  // tones: tones and pauses in the simulator's order and values.
  async tones(browser) {
    const script = [key(0, 'Down', 'ArrowDown'), key(0, 'Down', 'ArrowDown'), key(0, 'Down', 'ArrowDown'), key(0, 'Enter')];
    const { sim, events } = await compareRun(browser, question('Question 1', 'A'), script);
    const untimed = e => e.filter(l => / (tone|pause) /.test(l)).map(l => l.replace(/^\d+ /, ''));
    assert.ok(untimed(sim.events).filter(l => l.startsWith('tone ') && l !== 'tone off').length > 32);
    assert.deepEqual(untimed(events), untimed(sim.events));
  },
};

// A 1 MB paste and a storm of keys in the menu change nothing the menu
// does not read ('x'); the page stays the simulator's after one more key.
// A second tab of the same page plays on its own.
async function storm(browser) {
  const { server, url } = await serve(fourQuestions);
  try {
    const context = await browser.newContext();
    const [first, second] = [await context.newPage(), await context.newPage()];
    const errors = [];
    for (const page of [first, second]) {
      page.on('pageerror', e => errors.push(e.message));
      await page.goto(url);
      await page.waitForFunction(() => window.quorvandel.waiting);
    }
    await first.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/plain', 'x'.repeat(1 << 20));
      document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
    });
    for (let i = 0; i < 300; ++i) await first.keyboard.press('x');
    await first.keyboard.press('ArrowDown');
    const sim = runSim(fourQuestions, [key(0, 'Down')]);
    assert.equal(screenDiff(await settle(first, sim), sim.screen), '');
    const untouched = runSim(fourQuestions, []);
    assert.equal(screenDiff(await settle(second, untouched), untouched.screen), '');
    assert.deepEqual(errors, []);
  } finally {
    server.close();
  }
}
cases.storm = storm;

// A question file picked on the page is used instead of the served one, for
// every test run until the page is reloaded.
cases.pick = async browser => {
  const own = question('Own question', 'B');
  const script = [key(0, 'Enter'), key(10, 'K'), key(2000, 'Enter'), key(2010, 'Enter')];
  const sim = runSim(own, script, 2100);
  const { server, url } = await serve(fourQuestions);
  try {
    const page = await browser.newPage();
    await page.goto(url);
    await page.setInputFiles('#pick', { name: 'otazky.txt', mimeType: 'text/plain', buffer: Buffer.from(own) });
    await play(page, script, sim);
    assert.equal(screenDiff(await settle(page, sim, 2100), sim.screen), '');
  } finally {
    server.close();
  }
};

// The menu at rest: its highlighted line blinks and the cursor waits. The
// glyphs of blinking cells are on the upper canvas only, every other pixel
// there transparent, and the lower canvas shows those cells blank; the
// cursor is an underline at the console's cursor; both blink in the VGA's
// phases counted from the page's time origin, and nothing is repainted.
cases.layers = async browser => {
  const { server, url } = await serve(fourQuestions);
  try {
    // A window where the console is at a whole scale: the canvases hold the
    // frame pixel for pixel.
    const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    await page.goto(url);
    await page.waitForFunction(() => window.quorvandel.waiting);
    const seen = await page.evaluate(async () => {
      const pixels = id => {
        const c = document.getElementById(id);
        return c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      };
      // Each cell's opaque pixels on the blinking layer and colours below.
      const base = pixels('screen'), blink = pixels('blink'), cells = [];
      for (let row = 0; row < 25; ++row)
        for (let col = 0; col < 80; ++col) {
          let opaque = 0;
          const colours = new Set();
          let colour = 0;
          for (let y = row * 16; y < row * 16 + 16; ++y)
            for (let x = col * 8; x < col * 8 + 8; ++x) {
              const at = (y * 640 + x) * 4;
              if (blink[at + 3]) opaque++;
              colour = base[at] << 16 | base[at + 1] << 8 | base[at + 2];
              colours.add(colour);
            }
          cells.push({ opaque, colours: colours.size, colour });
        }
      const paints = window.quorvandel.paints;
      const phases = [];
      for (let i = 0; i < 12; ++i) {
        await new Promise(r => setTimeout(r, 41));
        const t = document.timeline.currentTime;
        phases.push({ t, blink: getComputedStyle(document.getElementById('blink')).opacity,
          cursor: getComputedStyle(document.getElementById('cursor')).opacity });
      }
      const console = document.getElementById('console').getBoundingClientRect();
      const cursor = document.getElementById('cursor').getBoundingClientRect();
      return { dump: window.quorvandel.dump(), cells, phases,
        repaints: window.quorvandel.paints - paints,
        cursor: { x: (cursor.left - console.left) * 640 / console.width, y: (cursor.top - console.top) * 400 / console.height,
          w: cursor.width * 640 / console.width, h: cursor.height * 400 / console.height } };
    });
    const lines = seen.dump.split('\n');
    const attrs = lines.slice(27, 52).map(r => r.match(/../g).map(h => parseInt(h, 16)));
    const chars = lines.slice(1, 26).map(r => Array.from(r.slice(1, -1)));
    let blinkingGlyphs = 0;
    for (let row = 0; row < 25; ++row)
      for (let col = 0; col < 80; ++col) {
        const blinks = (attrs[row][col] & 0x80) !== 0;
        const { opaque, colours } = seen.cells[row * 80 + col];
        assert.ok(blinks || opaque === 0, `cell ${col},${row} does not blink but is on the blinking layer`);
        if (blinks) assert.equal(colours, 1, `blinking cell ${col},${row} is not blank below`);
        // The menu's blinking cells are on black: the blink bit is no part of the background.
        if (blinks && (attrs[row][col] & 0x70) === 0)
          assert.equal(seen.cells[row * 80 + col].colour, 0, `blinking cell ${col},${row} is not black below`);
        // Only the glyph's own pixels: none for a space, never the whole cell.
        if (blinks && chars[row][col] === ' ') assert.equal(opaque, 0, `blinking space ${col},${row} shows pixels`);
        if (blinks && chars[row][col] !== ' ') {
          assert.ok(opaque > 0 && opaque < 128, `blinking cell ${col},${row} has ${opaque} pixels on the blinking layer`);
          blinkingGlyphs++;
        }
      }
    assert.ok(blinkingGlyphs > 0, 'the menu shows no blinking glyph');
    const [, cx, cy] = /^cursor (\d+) (\d+)/m.exec(seen.dump).map(Number);
    const near = (a, b) => Math.abs(a - b) < 0.01;
    assert.ok(near(seen.cursor.x, (cx - 1) * 8) && near(seen.cursor.y, (cy - 1) * 16 + 13) && near(seen.cursor.w, 8) && near(seen.cursor.h, 2),
      'the cursor is not an underline at its cell: ' + JSON.stringify(seen.cursor));
    // A phase sampled right at its change could be either: those are left out.
    const clear = (t, ms) => Math.abs(t / ms - Math.round(t / ms)) > 0.02;
    const on = (t, ms) => Math.floor(t / ms) % 2 === 0 ? '1' : '0';
    const cursorMs = 8000 / 70, blinkMs = 16000 / 70;
    for (const p of seen.phases) {
      if (clear(p.t, blinkMs)) assert.equal(p.blink, on(p.t, blinkMs), `blink phase at ${p.t} ms`);
      if (clear(p.t, cursorMs)) assert.equal(p.cursor, on(p.t, cursorMs), `cursor phase at ${p.t} ms`);
    }
    assert.equal(seen.repaints, 0, 'the canvas was repainted at rest');

    // A level chosen: the screen changes while no key is awaited, and the
    // cursor goes, as on the terminal.
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !window.quorvandel.waiting && window.quorvandel.events().some(e => / pause /.test(e)));
    assert.equal(await page.evaluate(() => document.getElementById('cursor').hidden), true,
      'the cursor stays in the countdown');
  } finally {
    server.close();
  }
};

Object.assign(cases, playerCases({ fourQuestions, question, typed }));

await runCase(cases, 'run.mjs');
