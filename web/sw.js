// Keeps the page's own files, so that it opens and works without a network
// once it has been loaded. Nothing else is ever fetched.
'use strict';
const CACHE = 'sfxdisk-page-v1';
const FILES = ['./', 'index.html', 'page.js', 'worker.js', 'style.css', 'sfxdisk.js', 'sfxdisk.wasm'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys().then((keys) => Promise.all(keys.filter((k) => k !== CACHE).map((k) => caches.delete(k)))));
});

// The network first, so that a new build is seen at once; the kept copy when
// there is none.
self.addEventListener('fetch', (event) => {
  event.respondWith(
    fetch(event.request)
      .then((response) => {
        const copy = response.clone();
        if (response.ok) caches.open(CACHE).then((cache) => cache.put(event.request, copy));
        return response;
      })
      .catch(() => caches.match(event.request)),
  );
});
