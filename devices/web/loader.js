// The program's loading, and what the page says when it cannot load: the
// wasm compiled once, from the start, while the rest of the page loads
// (every run instantiates it anew); the first run started once the page's
// scripts are in; the service worker registered. A hosting mistake that
// would leave the console black gets a line in Czech naming the cause and
// the fix. In the single file the wasm and Data.txt are in the page itself.
'use strict';

const WasmName = 'quorvandel.wasm';
const WasmType = 'application/wasm';
const ServiceWorkerName = 'service_worker.js';
const FirstScreenMark = 'quorvandel-first-screen';  // set by page.js
// The single file's parts, base64 in inert script elements.
const BundledWasmId = 'quorvandel-wasm', BundledDataId = 'quorvandel-data';

// ---- the page's lines below the console ----

// One line (or a few) of each kind, in this order: what stops the page,
// what the checker found in the question file, where the questions came from.
const NoteKinds = ['fatal', 'check', 'data'];
const NoteColours = { fatal: '#ffff55', check: '#ffffff', data: '#55ffff' };
let notesBox = null;
let fatalShown = false;

function notesElement() {
  if (notesBox) return notesBox;
  notesBox = document.createElement('div');
  notesBox.id = 'notes';
  notesBox.setAttribute('role', 'status');
  // Styled here: a page under a strict Content-Security-Policy loses its
  // <style> element, and this line must still be read.
  Object.assign(notesBox.style, {
    maxWidth: '640px', margin: '6px auto 0', flex: 'none', font: '16px monospace', whiteSpace: 'pre-wrap',
    overflowWrap: 'anywhere', textAlign: 'left',
  });
  // Below the console's stage, which then leaves it the room it needs.
  const stage = document.getElementById('stage');
  if (stage) stage.after(notesBox);
  else document.body.prepend(notesBox);
  return notesBox;
}

// Sets the lines of a kind; none removes them.
function showNote(kind, lines) {
  const box = notesElement();
  let line = box.querySelector(`[data-kind="${kind}"]`);
  if (!lines || lines.length === 0) {
    if (line) line.remove();
    return;
  }
  if (!line) {
    line = document.createElement('p');
    line.dataset.kind = kind;
    Object.assign(line.style, { margin: '0 0 4px', color: NoteColours[kind] });
    const after = NoteKinds.slice(NoteKinds.indexOf(kind) + 1).map(k => box.querySelector(`[data-kind="${k}"]`)).find(e => e);
    box.insertBefore(line, after || null);
  }
  line.textContent = [].concat(lines).join('\n');
}

function showFatal(text) {
  if (fatalShown) return;
  fatalShown = true;
  showNote('fatal', text);
  const box = notesElement();
  // No console will show: the message takes its place, in the middle.
  const stage = document.getElementById('stage');
  if (stage) stage.style.display = 'none';
  Object.assign(box.style, { background: '#0000aa', padding: '8px 12px', border: '2px solid #a8a8a8', margin: 'auto' });
}

// ---- what went wrong ----

const Fixes = {
  noWasm: 'Tento prohlížeč neumí WebAssembly, a tak kvíz nespustí. Otevřete stránku v novějším prohlížeči ' +
    '(Firefox, Chromium, Chrome, Edge nebo Safari).',
  file: 'Stránka je otevřená přímo ze souboru (file://): prohlížeč z disku nenačte program quorvandel.wasm ani ' +
    'otázky Data.txt. Otevřete místo ní soubor quorvandel.html (celý kvíz v jednom souboru), nebo složku ' +
    'vystavte na webovém serveru (např. příkazem „python3 -m http.server“ v této složce).',
  csp: 'Zásady zabezpečení webu (hlavička Content-Security-Policy) zakazují spustit WebAssembly. Správce webu ' +
    'musí do direktivy script-src (nebo default-src) přidat zdroj \'wasm-unsafe-eval\'.',
  old: 'Tento prohlížeč neumí rozbalit kvíz v jednom souboru (chybí mu DecompressionStream). Otevřete soubor ' +
    'v novějším prohlížeči (Firefox, Chromium, Chrome, Edge nebo Safari).',
  offline: 'Soubor quorvandel.wasm se nepodařilo stáhnout: spojení se serverem selhalo. Zkontrolujte připojení ' +
    'k síti a stránku načtěte znovu.',
};

// status: the HTTP status, or null for a script that did not load.
function missingFile(name, status) {
  if (status === null)
    return `Soubor ${name} se nenačetl: na serveru chybí, nebo ho server nevydal. Nahrajte na server celou ` +
      'složku se stránkou.';
  return status === 404 || status === 410
    ? `Na serveru chybí soubor ${name} (HTTP ${status}). Nahrajte na server celou složku se stránkou, ` +
      `i se souborem ${name}.`
    : `Soubor ${name} se ze serveru nepodařilo načíst (HTTP ${status}). Zkontrolujte, že je na serveru a že ho ` +
      'server smí vydat.';
}

function badWasm(type) {
  return `Soubor ${WasmName} není platný program WebAssembly (server ho poslal jako „${type || 'bez typu'}“). ` +
    'Nahrajte ho na server znovu, beze změny, v binárním režimu (FTP v režimu ASCII ho poškodí).';
}

// A policy that forbids the page's <style> element (it then has no sheet)
// allows a sheet made by the script: the same rules go there.
function adoptPageStyle() {
  const style = document.querySelector('style');
  if (!style || style.sheet || !document.adoptedStyleSheets) return;
  const sheet = new CSSStyleSheet();
  sheet.replaceSync(style.textContent);
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
}
adoptPageStyle();

let wasmBlockedByPolicy = false;
document.addEventListener('securitypolicyviolation', e => {
  if (e.blockedURI === 'wasm-eval' || (e.blockedURI === 'eval' && /^script-src|^default-src/.test(e.effectiveDirective)))
    wasmBlockedByPolicy = true;
});

const isPolicyError = e => wasmBlockedByPolicy || /Content.Security.Policy|\bCSP\b|wasm-unsafe-eval/i.test(String(e && e.message));

class HostingError extends Error {}

// ---- the program ----

function base64Bytes(text) {
  const chars = atob(text.replace(/\s+/g, ''));
  const bytes = new Uint8Array(chars.length);
  for (let i = 0; i < chars.length; ++i) bytes[i] = chars.charCodeAt(i);
  return bytes;
}

// A part of the single file: gzip, then base64.
function unpack(element) {
  if (typeof DecompressionStream !== 'function') throw new HostingError(Fixes.old);
  const stream = new Blob([base64Bytes(element.textContent)]).stream().pipeThrough(new DecompressionStream('gzip'));
  return new Response(stream).blob();
}

const bundledWasm = document.getElementById(BundledWasmId);
const bundledDataElement = document.getElementById(BundledDataId);
// The single file's Data.txt (a promise of it), read like a picked file.
const bundledData = bundledDataElement ? unpack(bundledDataElement) : null;
if (bundledData) bundledData.catch(() => {});

async function compileWasm() {
  if (typeof WebAssembly !== 'object') throw new HostingError(Fixes.noWasm);
  let bytes, type = null;
  if (bundledWasm) {
    bytes = await (await unpack(bundledWasm)).arrayBuffer();
  } else {
    if (location.protocol === 'file:') throw new HostingError(Fixes.file);
    let response;
    try {
      response = await fetch(WasmName);
    } catch (e) {
      throw new HostingError(Fixes.offline);
    }
    if (!response.ok) throw new HostingError(missingFile(WasmName, response.status));
    type = response.headers.get('Content-Type');
    // Streaming compilation wants exactly this type; with any other the
    // bytes are compiled once they are all in.
    if (type === WasmType && WebAssembly.compileStreaming) {
      try {
        return await WebAssembly.compileStreaming(response);
      } catch (e) {
        throw isPolicyError(e) ? new HostingError(Fixes.csp) : e instanceof WebAssembly.CompileError ? new HostingError(badWasm(type)) : e;
      }
    }
    bytes = await response.arrayBuffer();
  }
  try {
    return await WebAssembly.compile(bytes);
  } catch (e) {
    throw isPolicyError(e) ? new HostingError(Fixes.csp) : e instanceof WebAssembly.CompileError ? new HostingError(badWasm(type)) : e;
  }
}

const wasmModule = compileWasm();
wasmModule.catch(e => showFatal(e instanceof HostingError ? e.message : 'Program se nepodařilo spustit: ' + e));

// ---- scripts that fail ----

const ScriptNames = { page: 'page.js', module: 'quorvandel.js' };

// A script that did not load (caught on its way down), or one that threw.
window.addEventListener('error', e => {
  const target = e.target;
  if (target && target.tagName === 'SCRIPT') {
    const name = (target.getAttribute('src') || '').split('/').pop();
    showFatal(missingFile(name, null));
  } else if (e.message) {
    showFatal(`Skript stránky selhal: ${e.message} (${(e.filename || '').split('/').pop()}:${e.lineno}). ` +
      'Načtěte stránku znovu; když chyba trvá, nahrajte na server celou složku se stránkou znovu.');
  }
}, true);
window.addEventListener('unhandledrejection', e => {
  if (fatalShown) e.preventDefault();
});

window.addEventListener('DOMContentLoaded', () => {
  if (fatalShown) return;
  if (typeof startRun !== 'function') return showFatal(missingFile(ScriptNames.page, null));
  if (typeof QuorvandelModule !== 'function') return showFatal(missingFile(ScriptNames.module, null));
  startRun();
  // The served questions are checked once the first screen is shown, which
  // need not wait for that.
  new PerformanceObserver((marks, observer) => {
    if (marks.getEntriesByName(FirstScreenMark).length === 0) return;
    observer.disconnect();
    setTimeout(() => Promise.resolve(checkServedQuestions()).catch(() => showNote('check', null)));
  }).observe({ type: 'mark' });
});

// ---- offline ----

if (!bundledWasm && /^https?:$/.test(location.protocol) && navigator.serviceWorker)
  window.addEventListener('load', () => navigator.serviceWorker.register(ServiceWorkerName).catch(() => {}));
