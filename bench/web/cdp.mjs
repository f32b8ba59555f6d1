// A bare DevTools protocol client for headed chromium under Xvfb: Playwright
// keeps its pages "visible" even behind another tab, so the hidden-tab runs
// drive chromium without it. Needs node's WebSocket (--experimental-websocket).
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export async function launchHeaded(executable, args) {
  const profile = mkdtempSync(join(tmpdir(), 'quorvandel-cdp-'));
  const proc = spawn('xvfb-run', ['-a', '-s', '-screen 0 1280x900x24', executable, '--remote-debugging-port=0',
    `--user-data-dir=${profile}`, '--no-first-run', '--no-default-browser-check', '--window-size=1200,850',
    ...args, 'about:blank'], { stdio: 'ignore', detached: true });
  let port = null;
  for (let i = 0; i < 200 && !port; ++i) {
    await sleep(100);
    try {
      port = readFileSync(join(profile, 'DevToolsActivePort'), 'utf8').split('\n');
    } catch {}
  }
  if (!port) throw new Error('chromium under Xvfb gave no DevTools port');
  const ws = new WebSocket(`ws://127.0.0.1:${port[0]}${port[1]}`);
  await new Promise((resolve, reject) => { ws.onopen = resolve; ws.onerror = reject; });
  let next = 1;
  const pending = new Map();
  ws.onmessage = m => {
    const msg = JSON.parse(m.data);
    const p = pending.get(msg.id);
    if (!p) return;
    pending.delete(msg.id);
    if (msg.error) p.reject(new Error(JSON.stringify(msg.error)));
    else p.resolve(msg.result);
  };
  const send = (method, params = {}, sessionId) => new Promise((resolve, reject) => {
    const id = next++;
    pending.set(id, { resolve, reject });
    ws.send(JSON.stringify({ id, method, params, sessionId }));
  });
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
      ws.close();
      try { process.kill(-proc.pid, 'SIGTERM'); } catch {}
      await sleep(300);
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
