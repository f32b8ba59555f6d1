// A static server for the site, on loopback only.
//   node tools/serve.mjs FOLDER [PORT]
// Tests import startServer, answer some paths themselves and play the
// hosts a site meets: a sub-path, other types, extra headers.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';
import { pathToFileURL } from 'node:url';

export const Types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.wasm': 'application/wasm', '.txt': 'text/plain; charset=ibm852', '.webmanifest': 'application/manifest+json',
  '.png': 'image/png', '.svg': 'image/svg+xml',
};

// routes: path -> { status, body, type } answered instead of the folder's
// file. options.base: the folder's path on the server ('/' by default);
// options.types: extension -> type (null: none) over Types; options.headers:
// sent with every answer.
export function startServer(root, port = 0, routes = {}, options = {}) {
  const base = options.base || '/';
  const types = { ...Types, ...options.types };
  const extra = options.headers || {};
  const server = createServer(async (req, res) => {
    let path;
    try {
      path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    } catch {
      res.writeHead(400);
      res.end();
      return;
    }
    const send = (status, headers, body) => {
      for (const [name, value] of Object.entries({ ...extra, ...headers })) if (value !== null) res.setHeader(name, value);
      res.writeHead(status).end(body);
    };
    const route = routes[path];
    if (route) {
      send(route.status, { 'Content-Type': route.type || 'text/plain', 'Cache-Control': 'no-store' }, route.body ?? '');
      return;
    }
    // A folder's path without its slash gets the index, as some hosts do.
    const inFolder = path === base.replace(/\/$/, '') ? '/' : path.startsWith(base) ? '/' + path.slice(base.length) : null;
    const file = inFolder === null ? null : normalize(join(root, inFolder === '/' ? 'index.html' : inFolder));
    if (file === null || !file.startsWith(normalize(root) + sep)) {
      send(file === null ? 404 : 403, {});
      return;
    }
    try {
      const body = await readFile(file);
      const type = extname(file) in types ? types[extname(file)] : 'application/octet-stream';
      send(200, { 'Content-Type': type, 'Cache-Control': 'no-cache' }, body);
    } catch {
      send(404, {});
    }
  });
  return new Promise(resolve => server.listen(port, '127.0.0.1', () => resolve(server)));
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const server = await startServer(process.argv[2], Number(process.argv[3] || 8080));
  console.log(`QUORVANDEL: http://127.0.0.1:${server.address().port}/`);
}
