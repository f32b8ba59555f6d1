// A bare DevTools protocol client for headed chromium under Xvfb: Playwright
// keeps its pages "visible" even behind another tab, so the hidden-tab runs
// drive chromium without it.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export async function launchHeaded(executable, args) {
  const profile = mkdtempSync(join(tmpdir(), 'quorvandel-cdp-'));
  // The protocol over fds 3 (to chromium) and 4 (from it), messages ended
  // by NUL: no WebSocket needed, so Debian's node 18 does as well.
  const proc = spawn('xvfb-run', ['-a', '-s', '-screen 0 1280x900x24', executable, '--remote-debugging-pipe',
    `--user-data-dir=${profile}`, '--no-first-run', '--no-default-browser-check', '--window-size=1200,850',
    ...args, 'about:blank'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'], detached: true });
  const [toChromium, fromChromium] = [proc.stdio[3], proc.stdio[4]];
  let next = 1;
  const pending = new Map();
  let buffered = '';
  fromChromium.on('data', chunk => {
    buffered += chunk.toString('utf8');
    let end;
    while ((end = buffered.indexOf('\0')) >= 0) {
      const msg = JSON.parse(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
      const p = pending.get(msg.id);
      if (!p) continue;
      pending.delete(msg.id);
      if (msg.error) p.reject(new Error(JSON.stringify(msg.error)));
      else p.resolve(msg.result);
    }
  });
  const send = (method, params = {}, sessionId) => new Promise((resolve, reject) => {
    const id = next++;
    pending.set(id, { resolve, reject });
    toChromium.write(JSON.stringify({ id, method, params, sessionId }) + '\0');
  });
  // The browser answers once it is up.
  for (let i = 0; ; ++i) {
    const up = await Promise.race([send('Browser.getVersion').then(() => true), sleep(500).then(() => false)]);
    if (up) break;
    if (i > 40) throw new Error('chromium under Xvfb does not answer on its DevTools pipe');
  }
  return {
    send,
    // A new tab in the window, in front; returns its session.
    async openTab(url) {
      const { targetId } = await send('Target.createTarget', { url });
      const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
      return { targetId, sessionId };
    },
    async evaluate(tab, expression) {
      const r = await send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true }, tab.sessionId);
      if (r.exceptionDetails) throw new Error(r.exceptionDetails.text + ': ' + expression);
      return r.result.value;
    },
    async press(tab, key, code, keyCode, text = '') {
      for (const type of ['keyDown', 'keyUp'])
        await send('Input.dispatchKeyEvent', { type, key, code, windowsVirtualKeyCode: keyCode, text: type === 'keyDown' ? text : '' }, tab.sessionId);
    },
    async close() {
      toChromium.end();
      try { process.kill(-proc.pid, 'SIGTERM'); } catch {}
      await sleep(300);
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
