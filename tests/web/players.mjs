// The web page for every player: a whole test run by taps on the on-screen
// keys, the console's share of each window, the screen's text and the live
// region for screen readers, the way out of the console by keyboard, and
// no animation under reduced motion.
import assert from 'node:assert/strict';
import { Engine, key, play, runSim, screenDiff, serve, settle } from './harness.mjs';

// The centres of the on-screen keys, by name, in the page's CSS px.
const padCentres = page => page.evaluate(() => Object.fromEntries([...document.querySelectorAll('#pad [data-key]')].map(b => {
  const r = b.getBoundingClientRect();
  return [b.dataset.key, [r.left + r.width / 2, r.top + r.height / 2]];
})));
let centres = null;
// A tap on the on-screen key of that key-script name, at once: the touch
// screen's events where the key is.
const tapKey = (page, name) => page.touchscreen.tap(...centres[name]);
const tap = (t, sim, name = sim) => ({ t, sim, web: page => tapKey(page, name) });

// The windows the console is measured in: CSS size and device pixels per px.
export const Windows = [
  { name: 'phone portrait', width: 390, height: 844, dpr: 3, touch: true },
  { name: 'phone landscape', width: 844, height: 390, dpr: 3, touch: true },
  { name: 'tablet', width: 768, height: 1024, dpr: 2, touch: true },
  { name: 'laptop', width: 1366, height: 768, dpr: 1 },
  { name: 'laptop 1440', width: 1440, height: 900, dpr: 1 },
  { name: 'full HD', width: 1920, height: 1080, dpr: 1 },
  { name: 'QHD', width: 2560, height: 1440, dpr: 1 },
];

const contextOf = w => ({ viewport: { width: w.width, height: w.height }, deviceScaleFactor: w.dpr,
  isMobile: !!w.touch, hasTouch: !!w.touch });

// What the live region said, in order, from the page's start.
// Watched from before the page's scripts run: the whole document, for
// changes of the region's text.
const RecordSaid = () => {
  window.saidLog = [];
  new MutationObserver(records => {
    for (const r of records) {
      const said = document.getElementById('said');
      if (said && (r.target === said || said.contains(r.target))) window.saidLog.push(said.textContent);
    }
  }).observe(document, { childList: true, characterData: true, subtree: true });
};

// White pixels in the window's picture of cells of a row (1-based),
// decoded by the page itself.
async function whiteCells(page, row, col, width) {
  const box = await page.evaluate(() => {
    const r = document.getElementById('console').getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  });
  const clip = { x: box.x + (col - 1) * box.w / 80, y: box.y + (row - 1) * box.h / 25, width: width * box.w / 80, height: box.h / 25 };
  const png = Buffer.from(await page.screenshot({ clip })).toString('base64');
  return page.evaluate(async png => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + png;
    await img.decode();
    const c = document.createElement('canvas');
    [c.width, c.height] = [img.width, img.height];
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    const d = ctx.getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] > 200 && d[i + 1] > 200 && d[i + 2] > 200) n++;
    return n;
  }, png);
}

// The rows of the screen's text as the page holds them.
const rowsText = page => page.evaluate(() => [...document.querySelectorAll('#rows > div')].map(d => d.textContent));

export function playerCases({ fourQuestions, question, typed }) {
  return {
    // A whole test run by taps alone on a phone: the menu, right, wrong, a
    // time-out and right, the result screen's line typed through the text
    // key (Czech letters too) and edited, and Enter back to the title.
    // The keys are big enough, off the console, and the page neither
    // scrolls nor zooms.
    async taps(browser) {
      const script = [
        tap(0, 'Down'), tap(10, 'Up'), tap(20, 'Enter'), tap(30, 'A'), tap(1300, 'C'), tap(12000, 'D'),
        ...typed(20000, 'Žluť', async page => {
          await tapKey(page, 'text');
          await page.keyboard.insertText('Žluť');
        }),
        tap(20100, 'Backspace'), tap(20110, 'Esc'), tap(20120, 'Enter'),
      ];
      const sim = runSim(fourQuestions, script);
      const { server, url } = await serve(fourQuestions);
      try {
        for (const w of Windows.filter(w => w.touch)) {
          const context = await browser.newContext(contextOf(w));
          const page = await context.newPage();
          const errors = [];
          page.on('pageerror', e => errors.push(e.message));
          await page.goto(url);
          await page.waitForFunction(() => window.quorvandel.waiting);
          const layout = await page.evaluate(() => {
            const box = e => e.getBoundingClientRect();
            const screen = box(document.getElementById('console'));
            const keys = [...document.querySelectorAll('#pad button, #bar button')].filter(b => b.offsetParent).map(b => {
              const r = box(b);
              return { key: b.dataset.key || b.id, w: r.width, h: r.height, touchAction: getComputedStyle(b).touchAction,
                overlaps: r.left < screen.right && r.right > screen.left && r.top < screen.bottom && r.bottom > screen.top,
                inside: r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight };
            });
            return { keys, scroll: document.scrollingElement.scrollHeight - innerHeight,
              scrollX: document.scrollingElement.scrollWidth - innerWidth, body: getComputedStyle(document.body).touchAction };
          });
          // A tap on the console opens none of the device's keyboard.
          assert.equal(await page.evaluate(() => document.getElementById('keys').inputMode), 'none');
          const names = layout.keys.map(k => k.key);
          for (const needed of ['Up', 'Down', 'Enter', 'A', 'B', 'C', 'D', 'Z', 'K', 'Esc', 'Backspace', 'text'])
            assert.ok(names.includes(needed), `${w.name}: no on-screen key ${needed}`);
          for (const k of layout.keys) {
            assert.ok(k.w >= 44 && k.h >= 44, `${w.name}: key ${k.key} is ${k.w} x ${k.h}`);
            assert.ok(!k.overlaps && k.inside, `${w.name}: key ${k.key} covers the console or lies outside the window`);
            assert.equal(k.touchAction, 'manipulation', `${w.name}: a double tap on ${k.key} zooms`);
          }
          assert.equal(layout.body, 'none', `${w.name}: the page pans while playing`);
          assert.ok(layout.scroll <= 0 && layout.scrollX <= 0, `${w.name}: the page scrolls`);
          if (w.name === 'phone portrait') {
            centres = await padCentres(page);
            await play(page, script, sim);
            const dump = await settle(page, sim);
            assert.equal(screenDiff(dump, sim.screen), '');
            // Each key as the simulator's: the same codes in the same order.
            const keys = e => e.filter(l => / key /.test(l)).map(l => l.replace(/^\d+ /, ''));
            assert.deepEqual(keys(await page.evaluate(() => window.quorvandel.events())), keys(sim.events));
            // No tap's focus left a key of the device's keyboard open.
            assert.equal(await page.evaluate(() => document.getElementById('keys').inputMode), 'none');
          }
          assert.deepEqual(errors, []);
          await context.close();
        }
      } finally {
        server.close();
      }
    },

    // #console's share of each window, in the dimension that binds, and a
    // whole scale where one fills enough; at other scales every frame pixel
    // is a block of one colour on the canvas. The bar's text grows with the
    // console and lies below it or beside it.
    async share(browser) {
      const { server, url } = await serve(fourQuestions);
      try {
        const barFont = {};
        for (const w of Windows) {
          const context = await browser.newContext(contextOf(w));
          const page = await context.newPage();
          await page.goto(url);
          await page.waitForFunction(() => window.quorvandel.waiting);
          const seen = await page.evaluate(() => {
            const c = document.getElementById('console').getBoundingClientRect();
            const bar = document.getElementById('bar').getBoundingClientRect();
            const canvas = document.getElementById('screen');
            const k = canvas.width / 640;
            const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
            let mixed = 0;
            for (let y = 0; y < canvas.height; ++y)
              for (let x = 0; x < canvas.width; ++x) {
                const at = (y * canvas.width + x) * 4, corner = ((y - y % k) * canvas.width + (x - x % k)) * 4;
                if (data[at] !== data[corner] || data[at + 1] !== data[corner + 1] || data[at + 2] !== data[corner + 2]) mixed++;
              }
            return { left: c.left, top: c.top, right: c.right, bottom: c.bottom, w: c.width, h: c.height,
              innerWidth, innerHeight, whole: document.getElementById('console').classList.contains('whole'),
              canvas: [canvas.width, canvas.height], mixed, font: parseFloat(getComputedStyle(document.getElementById('bar')).fontSize),
              barOverlaps: bar.top < c.bottom && bar.bottom > c.top && bar.left < c.right && bar.right > c.left };
          });
          const heightBinds = w.width / w.height > 640 / 400;
          const share = heightBinds ? seen.h / w.height : seen.w / w.width;
          assert.ok(share >= 0.85, `${w.name}: the console fills ${(100 * share).toFixed(1)} %`);
          assert.ok(Math.abs(seen.w / seen.h - 1.6) < 0.01, `${w.name}: the console is ${seen.w} x ${seen.h}`);
          assert.ok(seen.left >= 0 && seen.top >= 0 && seen.right <= w.width + 0.5 && seen.bottom <= w.height + 0.5,
            `${w.name}: the console leaves the window`);
          assert.ok(!seen.barOverlaps, `${w.name}: the bar covers the console`);
          const devicePixels = seen.w * w.dpr / 640;
          if (seen.whole) assert.ok(Math.abs(devicePixels - Math.round(devicePixels)) < 1e-6 && seen.canvas[0] === 640);
          else assert.ok(seen.canvas[0] === 640 * Math.ceil(devicePixels - 1e-9), `${w.name}: canvas ${seen.canvas} for ${devicePixels}`);
          assert.equal(seen.mixed, 0, `${w.name}: ${seen.mixed} canvas pixels differ from their frame pixel`);
          if (w.name === 'laptop 1440') assert.ok(seen.whole, 'no whole scale at 1440 x 900, where 2 fills 89 %');
          barFont[w.name] = seen.font;
          await context.close();
        }
        assert.ok(barFont['full HD'] > barFont['laptop'] && barFont['QHD'] > barFont['full HD'], JSON.stringify(barFont));
      } finally {
        server.close();
      }
    },

    // The screen's text, row by row, with the question and its answers and
    // no frames or shades; the live region through a menu move, a question,
    // a right answer, a time-out, the result screen and the end line, never
    // a countdown step.
    async reader(browser) {
      const data = question('Kolik je 2 + 2? A) 4 B) 5', 'A') + question('Kolik je 3 + 3? C) 6 D) 7', 'C');
      // Level 1: a step of 200 ms, 6.4 s a countdown: long enough for the
      // time warnings, which run out the second question.
      const script = [key(0, 'Down', 'ArrowDown'), key(10, 'Up', 'ArrowUp'), key(20, 'Enter'), key(30, 'A'),
        key(20000, 'Enter'), key(20010, 'Up', 'ArrowUp'), key(20020, 'Enter')];
      const sim = runSim(data, script);
      const { server, url } = await serve(data);
      try {
        const page = await browser.newPage();
        await page.addInitScript(RecordSaid);
        await page.goto(url);
        const firstQuestion = script.slice(0, 3);
        await play(page, firstQuestion, runSim(data, firstQuestion));
        await page.waitForFunction(() => window.saidLog.some(s => s.startsWith('Otázka')));
        const rows = await rowsText(page);
        assert.ok(rows.some(r => r.startsWith('Kolik je 2 + 2? A) 4 B) 5')), 'the question is not a row: ' + rows.join(' / '));
        assert.ok(rows.includes('OK: 0 Limit: Chyb: 0'), 'the counters and the time bar are not one row: ' + rows.join(' / '));
        assert.ok(rows.includes('<Z> ... Zvuk ON/OFF') && rows.includes('<K> ... Ukončení testu'));
        assert.ok(rows.every(r => !/[\u2500-\u259F]/.test(r)), 'frames or shades in the rows');
        if (Engine === 'chromium') {
          // The accessibility tree itself: the question and the answers as text.
          const cdp = await page.context().newCDPSession(page);
          const { nodes } = await cdp.send('Accessibility.getFullAXTree');
          const texts = nodes.filter(n => n.role && n.role.value === 'StaticText').map(n => n.name && n.name.value);
          assert.ok(texts.some(t => t && t.startsWith('Kolik je 2 + 2? A) 4 B) 5')), 'no question in the accessibility tree');
          assert.ok(nodes.filter(n => n.role && n.role.value === 'canvas' && !n.ignored).length === 0, 'a canvas is in the tree');
        }
        await play(page, script.slice(3, 4), sim);
        await page.waitForFunction(() => window.saidLog.includes('Správně.'));
        const during = await rowsText(page);
        assert.ok(during.some(r => /(^| )Správně( |$)/.test(r)),
          'the verdict is not read as a word: ' + during.join(' / '));
        await play(page, script.slice(4), sim);
        await settle(page, sim);
        await page.waitForFunction(() => window.quorvandel.status !== null);
        const said = await page.evaluate(() => window.saidLog);
        const expected = [
          /^Obtížnost se projeví na čase určeném na odpověď\. Nabídka.*Obtížnost 1$/,
          /^Obtížnost 2$/, /^Obtížnost 1$/,
          /^Otázka: Kolik je 2 \+ 2\? A\) 4 B\) 5\.+$/,
          /^Správně\.$/,
          /^Otázka: Kolik je 3 \+ 3\? C\) 6 D\) 7\.+$/,
          /^Zbývá polovina času\.$/, /^Zbývá 6 z 32 dílků času\.$/,
          /^Čas vypršel\. Špatně\.$/,
          /^Vaše dosažená úspěšnost byla 50 %\. Hodnocení: 50 % - 79 % \.\.\. Je to dosti slabé\. Máte značné mezery\. Stiskni ENTER$/,
          /^Obtížnost se projeví.*Obtížnost 1$/, /^Konec$/,
          /^Program skončil \(stav 0\)\.$/,
        ];
        assert.equal(said.length, expected.length, 'the live region said:\n' + said.join('\n'));
        said.forEach((s, i) => assert.match(s, expected[i]));
      } finally {
        server.close();
      }
    },

    // By keyboard alone out of the console and back: Esc reaches the
    // program, the Tab after it moves on to the bar's buttons, and a Tab
    // without Esc stays the program's. The file picker opens from its
    // button, and after the end "Spustit znovu" starts a new run.
    async leave(browser) {
      const { server, url } = await serve(fourQuestions);
      try {
        const page = await browser.newPage();
        // Listened for from the start: the browser intercepts the picker
        // from then on.
        const choosers = [];
        if (Engine === 'chromium') page.on('filechooser', chooser => choosers.push(chooser));
        await page.goto(url);
        await page.waitForFunction(() => window.quorvandel.waiting);
        const focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
        const keysTaken = () => page.evaluate(() => window.quorvandel.events().filter(e => / key /.test(e)).map(e => e.split(' ')[2]));
        await page.keyboard.press('Tab');
        assert.equal(await focused(), 'keys', 'a Tab alone left the console');
        await page.keyboard.press('Escape');
        await page.keyboard.press('Tab');
        await page.waitForFunction(() => window.quorvandel.waiting);
        assert.deepEqual(await keysTaken(), ['9', '27'], 'the program did not get Tab, then Esc, and nothing else');
        assert.equal(await focused(), 'showPad');
        // On the bar the keys are the buttons': the menu does not move.
        await page.keyboard.press('ArrowDown');
        await page.keyboard.press('Tab');
        assert.equal(await focused(), 'pickButton');
        if (Engine === 'chromium') {
          await page.keyboard.press('Enter');
          for (let i = 0; i < 100 && choosers.length === 0; ++i) await page.waitForTimeout(50);
          assert.equal(choosers.length, 1, 'Enter on "Vlastní otázky…" opens no file picker');
        }
        assert.deepEqual(await keysTaken(), ['9', '27']);
        // Back into the console with Shift-Tab, through the buttons.
        await page.keyboard.press('Shift+Tab');
        await page.keyboard.press('Shift+Tab');
        assert.equal(await focused(), 'keys');
        await page.keyboard.press('Escape');
        await page.keyboard.press('Shift+Tab');
        assert.equal(await focused(), 'pickButton', 'Esc, Shift-Tab does not go to the last button');
        await page.keyboard.press('Shift+Tab');
        await page.keyboard.press('Shift+Tab');
        for (const k of ['ArrowUp', 'Enter']) await page.keyboard.press(k);
        await page.waitForFunction(() => window.quorvandel.status === 0);
        assert.equal(await page.evaluate(() => document.getElementById('again').hidden), false);
        // After the end Tab is the browser's: on to "Spustit znovu".
        for (let i = 0; i < 4 && await focused() !== 'again'; ++i) await page.keyboard.press('Tab');
        assert.equal(await focused(), 'again');
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => window.quorvandel.status === null && window.quorvandel.waiting);
      } finally {
        server.close();
      }
    },

    // Under reduced motion the menu's lit item and the cursor show steady,
    // in their visible phase, with no animation running; by default both
    // blink, and a change of the setting takes effect at once.
    async motion(browser) {
      const { server, url } = await serve(fourQuestions);
      try {
        const state = page => page.evaluate(async () => {
          await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
          const opacity = id => getComputedStyle(document.getElementById(id)).opacity;
          return { running: document.getAnimations().filter(a => a.playState === 'running').length,
            blink: opacity('blink'), cursor: opacity('cursor'), cursorShown: !document.getElementById('cursor').hidden };
        });
        const page = await browser.newPage({ reducedMotion: 'reduce' });
        await page.goto(url);
        await page.waitForFunction(() => window.quorvandel.waiting);
        const steady = [];
        for (let i = 0; i < 4; ++i) {
          steady.push(await state(page));
          await page.waitForTimeout(70);
        }
        for (const s of steady) assert.deepEqual(s, { running: 0, blink: '1', cursor: '1', cursorShown: true });
        // What the window shows: the lit item's white glyphs, after two
        // moves too (the blinking layer is shown where its cells are).
        for (const [moves, row] of [[0, 10], [2, 14]]) {
          for (let i = 0; i < moves; ++i) await page.keyboard.press('ArrowDown');
          await page.waitForFunction(r => window.quorvandel.dump().split('\n')[27 + r - 1].slice(68, 70) === '8F', row);
          await page.waitForTimeout(100);
          assert.ok(await whiteCells(page, row, 35, 12) > 20, `the lit item of row ${row} does not show`);
        }
        // And in the next menu, after a result screen whose prompt blinked.
        for (const k of ['ArrowUp', 'ArrowUp', 'Enter', 'k']) await page.keyboard.press(k);
        await page.waitForFunction(() => window.quorvandel.waiting && window.quorvandel.dump().includes('Stiskni ENTER'));
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => window.quorvandel.waiting && window.quorvandel.dump().split('\n')[27 + 9].slice(68, 70) === '8F');
        await page.waitForTimeout(100);
        assert.ok(await whiteCells(page, 10, 35, 12) > 20, 'the lit item does not show in the menu after a result screen');
        const other = await browser.newPage();
        await other.goto(url);
        await other.waitForFunction(() => window.quorvandel.waiting);
        assert.equal((await state(other)).running, 2, 'the lit item and the cursor do not blink by default');
        if (Engine === 'chromium') {
          await other.emulateMedia({ reducedMotion: 'reduce' });
          assert.deepEqual(await state(other), { running: 0, blink: '1', cursor: '1', cursorShown: true });
          await other.emulateMedia({ reducedMotion: 'no-preference' });
          assert.equal((await state(other)).running, 2);
        }
      } finally {
        server.close();
      }
    },
  };
}
