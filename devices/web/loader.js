// The program's loading: the wasm compiled once, from the start, while the
// rest of the page loads (every run instantiates it anew), and the first run
// started once the page's scripts are in.
'use strict';

const wasmModule = WebAssembly.compileStreaming(fetch('quorvandel.wasm'));

window.addEventListener('DOMContentLoaded', () => startRun());
