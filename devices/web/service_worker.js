// Keeps the site for play with no network. The site's files come from the
// cache of this version, filled at install; a changed site is a changed
// worker (its version is a hash of the files), which the browser installs
// at the next visit and which takes over at once, dropping the old cache.
// Data.txt comes from the network whenever it can, its last copy kept;
// offline that copy is given, marked with the time it was saved.
'use strict';

const Version = '@SITE_VERSION@';
const Kept = [@SITE_FILES@];
const SiteCache = 'quorvandel-site-' + Version;
const DataCache = 'quorvandel-data';
const DataName = 'Data.txt';
const SavedHeader = 'X-Quorvandel-Saved';
const Scope = new URL('./', self.location).href;

async function keepData(response) {
  const headers = new Headers(response.headers);
  headers.set(SavedHeader, new Date().toISOString());
  const copy = new Response(await response.blob(), { status: 200, headers });
  await (await caches.open(DataCache)).put(Scope + DataName, copy);
}

self.addEventListener('install', event => {
  event.waitUntil((async () => {
    const cache = await caches.open(SiteCache);
    // Revalidated against the HTTP cache: a first visit's files are not
    // fetched twice where the host answers 304.
    await cache.addAll(Kept.map(name => new Request(Scope + name, { cache: 'no-cache' })));
    try {
      const response = await fetch(Scope + DataName, { cache: 'no-store' });
      if (response.ok) await keepData(response);
    } catch (e) {
      // No copy yet: the first fetch of the page makes one.
    }
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', event => {
  event.waitUntil((async () => {
    for (const name of await caches.keys())
      if (name.startsWith('quorvandel-site-') && name !== SiteCache) await caches.delete(name);
    await self.clients.claim();
  })());
});

async function data(request) {
  const cache = await caches.open(DataCache);
  try {
    const response = await fetch(request);
    if (response.ok) await keepData(response.clone());
    else if (response.status === 404 || response.status === 410) await cache.delete(Scope + DataName);
    return response;
  } catch (e) {
    const copy = await cache.match(Scope + DataName);
    if (!copy) throw e;
    return copy;
  }
}

async function site(request) {
  const cache = await caches.open(SiteCache);
  const name = request.mode === 'navigate' ? Scope + 'index.html' : request.url;
  return (await cache.match(name, { ignoreSearch: true })) || fetch(request);
}

self.addEventListener('fetch', event => {
  const request = event.request;
  if (request.method !== 'GET' || !request.url.startsWith(Scope)) return;
  const path = request.url.slice(Scope.length).split(/[?#]/)[0];
  if (path === DataName) event.respondWith(data(request));
  // The page itself, not every page of its folder (another page there, a
  // teacher's single file, goes to the network as ever).
  else if ((request.mode === 'navigate' && (path === '' || path === 'index.html')) || Kept.includes(path))
    event.respondWith(site(request));
});
