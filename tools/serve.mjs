// A static server for the site, on loopback only.
//   node tools/serve.mjs FOLDER [PORT]
// Tests import startServer and answer some paths themselves.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';

const Types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.wasm': 'application/wasm', '.txt': 'text/plain; charset=ibm852',
};

// routes: path -> { status, body, type } answered instead of the folder's file.
export function startServer(root, port = 0, routes = {}) {
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const route = routes[path];
    if (route) {
      res.writeHead(route.status, { 'Content-Type': route.type || 'text/plain', 'Cache-Control': 'no-store' });
      res.end(route.body ?? '');
      return;
    }
    const file = normalize(join(root, path === '/' ? 'index.html' : path));
    if (!file.startsWith(normalize(root) + sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'Content-Type': Types[extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-cache' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise(resolve => server.listen(port, '127.0.0.1', () => resolve(server)));
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const server = await startServer(process.argv[2], Number(process.argv[3] || 8080));
  console.log(`QUORVANDEL: http://127.0.0.1:${server.address().port}/`);
}
