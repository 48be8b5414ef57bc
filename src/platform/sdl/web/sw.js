// The page's service worker: keeps the program, its data and the page in a
// cache named after the build (build-web.sh writes the build's version and
// the list below), so that the game starts with no network after the first
// visit, and a later visit fetches nothing but this file's validation. A new
// build is a new worker with a new cache; the old cache goes once it takes
// over. The score board's API (any path with /api/ in it) is never touched;
// other files of the folder (the board page's own script and style) are
// answered from the cache and refreshed behind it.
'use strict';
const VERSION = '@VERSION@';
const FILES = @FILES@;
const CACHE = 'orvenhal-' + VERSION;
const SCOPE = new URL('./', self.location).href;
const PRECACHED = new Set(FILES.map((name) => new URL(name, SCOPE).href));

self.addEventListener('install', (event) => {
  // Revalidated, not downloaded again: the page has just fetched them all.
  event.waitUntil(caches.open(CACHE)
    .then((cache) => cache.addAll(FILES.map((name) => new Request(name, {cache: 'no-cache'}))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('orvenhal-') &&
                                                        name !== CACHE)
                                      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The folder and its index.html are the one page.
function keyOf(url) {
  const plain = url.origin + url.pathname;
  return plain === SCOPE + 'index.html' ? SCOPE : plain;
}

async function answer(event) {
  const request = event.request;
  const key = keyOf(new URL(request.url));
  const cache = await caches.open(CACHE);
  const cached = await cache.match(key, {ignoreVary: true});
  if (cached && PRECACHED.has(key)) return cached;
  const fresh = fetch(request).then((response) => {
    if (response.status === 200 && response.type === 'basic') {
      return cache.put(key, response.clone()).then(() => response, () => response);
    }
    return response;
  });
  if (!cached) return fresh;
  event.waitUntil(fresh.catch(() => undefined));
  return cached;
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || !url.href.startsWith(SCOPE) || url.pathname.includes('/api/') ||
      request.headers.has('range')) {
    return;  // the browser's own handling
  }
  event.respondWith(answer(event));
});
