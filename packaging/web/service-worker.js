"use strict";
// Keeps the lesson's files in the browser after one visit, so that the page opens again without
// the network (a pupil on a bus, at home without internet). scripts/offline-web fills in the
// build's name, a hash of its files, and the list of them.
const BUILD = "@BUILD@";
const FILES = @FILES@;
// One cache per build and per folder on the server: two copies of the lesson on one site keep
// apart, and a new build's cache replaces its own folder's old one only.
const PREFIX = "digit-sum-lesson " + self.registration.scope + " ";
const CACHE = PREFIX + BUILD;

self.addEventListener("install", (event) => {
  // Asked of the server again rather than taken from the browser's own cache, which may still
  // hold the previous build's files: for a file just downloaded the server only says that it has
  // not changed. Marked, so that a server's log tells these from the page's own requests.
  event.waitUntil(caches.open(CACHE)
      .then((cache) => cache.addAll(FILES.map((file) => new Request(file, {
        cache: "no-cache", headers: { "Lesson-Offline-Copy": BUILD } }))))
      .then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
      .then((names) => Promise.all(names.filter((name) => name.startsWith(PREFIX) && name !== CACHE)
                                       .map((name) => caches.delete(name))))
      .then(() => self.clients.claim()));
});

// The network first, whenever it answers: a pupil with the network always gets the current build,
// never a kept old one. The kept copy only when the network fails.
self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin)
    return;
  event.respondWith(fetch(request).catch((error) => caches.open(CACHE).then((cache) =>
      cache.match(request, { ignoreSearch: true })
          .then((kept) => kept || (request.mode === "navigate" ? cache.match("index.html") : undefined))
          .then((kept) => kept || Promise.reject(error)))));
});
