"use strict";
// Keeps the lesson's files in the browser after one visit, so that the page opens again without
// the network (a pupil on a bus, at home without internet). scripts/offline-web fills in the
// build's name, a hash of its files, and each file's own SHA-256.
const BUILD = "@BUILD@";
const FILES = @FILES@;
// One cache per build and per folder on the server: two copies of the lesson on one site keep
// apart, and a new build's cache replaces its own folder's old one only.
const PREFIX = "digit-sum-lesson " + self.registration.scope + " ";
const CACHE = PREFIX + BUILD;
// What the server's log tells apart from the page's own requests.
const MARK = { "Lesson-Offline-Copy": BUILD };

async function sha256(response) {
  const bytes = await crypto.subtle.digest("SHA-256", await response.arrayBuffer());
  return Array.from(new Uint8Array(bytes), (byte) => byte.toString(16).padStart(2, "0")).join("");
}

// The response if it is this build's file (its body's hash), else nothing.
async function ifThisBuilds(response, hash) {
  try {
    return response.ok && await sha256(response.clone()) === hash ? response : null;
  } catch (error) {
    return null;
  }
}

// A file of this build, asked for as little as possible: the page has just downloaded it, so the
// browser's own cache usually holds it, and then nothing at all is downloaded again. Whatever
// comes, from that cache or from the server, counts only with this build's hash: the browser's
// cache may still hold the previous build's file.
async function fetchKept(names, hash) {
  const ask = (name, cache) => fetch(new Request(name, { cache, mode: "same-origin", headers: MARK }))
      .then((response) => ifThisBuilds(response, hash), () => null);
  for (const name of names) {
    const cached = await ask(name, "only-if-cached");
    if (cached)
      return cached;
  }
  // "no-cache" lets the browser's copy be confirmed by the server (not modified, no body); a copy
  // that is confirmed but not this build's (a file changed within a second) is fetched anew.
  const fetched = await ask(names[0], "no-cache") || await ask(names[0], "reload");
  if (!fetched)
    throw new Error(names[0] + ": the server's file is not this build's");
  return fetched;
}

self.addEventListener("install", (event) => {
  // Files with the same content ("./" and "index.html") are one download, kept under each name.
  const alike = new Map();
  for (const [name, hash] of Object.entries(FILES))
    alike.set(hash, [...(alike.get(hash) || []), name]);
  event.waitUntil(caches.open(CACHE)
      .then((cache) => Promise.all(Array.from(alike, ([hash, names]) => fetchKept(names, hash)
          .then((response) => Promise.all(names.map((name) => cache.put(name, response.clone())))))))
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
