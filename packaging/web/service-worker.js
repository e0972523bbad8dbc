"use strict";
// Keeps the lesson's files in the browser after one visit, so that the page opens again without
// the network (a pupil on a bus, at home without internet). scripts/offline-web fills in the
// build's name, a hash of its files, each file's own SHA-256, and the files that come with this
// script itself.
const BUILD = "@BUILD@";
const FILES = @FILES@;
// The page's own HTML and its icon, as the build has them (name -> [type, text]; "./" is
// index.html): what the browser loaded for the page no script can read, and a browser without a
// cache of its own would download them again.
const CARRIED = @CARRIED@;
// One cache per build and per folder on the server: two copies of the lesson on one site keep
// apart, and a new build's cache replaces its own folder's old one only.
const PREFIX = "digit-sum-lesson " + self.registration.scope + " ";
const CACHE = PREFIX + BUILD;
// How long the network has to start answering (its headers) before the kept copy answers instead:
// a captive portal or a bus's network that connects and then says nothing must not hold the page
// up, while a slow network that does answer still delivers the whole file, however long it takes.
const NETWORK_WAIT = 3000;
// What the server's log tells apart from the page's own requests.
const MARK = { "Lesson-Offline-Copy": BUILD };
// Where a page that no service worker served hands over what it downloaded itself.
const HANDED = PREFIX + "received";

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

// This build's file from what is at hand, without the network: the copy that came with this script,
// the page's own download handed over, or the same file kept for an earlier build.
async function atHand(names, hash) {
  for (const name of names) {
    if (name in CARRIED)
      return new Response(CARRIED[name][1], { headers: { "Content-Type": CARRIED[name][0] } });
  }
  const kept = (await caches.keys()).filter((name) => name.startsWith(PREFIX) && name !== CACHE);
  for (const cacheName of [HANDED, ...kept.filter((name) => name !== HANDED)]) {
    if (!(await caches.has(cacheName)))
      continue;
    const cache = await caches.open(cacheName);
    for (const name of names) {
      const found = await cache.match(name);
      if (found && await ifThisBuilds(found, hash))
        return found;
    }
  }
  return null;
}

async function install() {
  // Files with the same content ("./" and "index.html") are one download, kept under each name.
  const alike = new Map();
  for (const [name, hash] of Object.entries(FILES))
    alike.set(hash, [...(alike.get(hash) || []), name]);
  const cache = await caches.open(CACHE);
  try {
    await Promise.all(Array.from(alike, async ([hash, names]) => {
      const response = await atHand(names, hash) || await fetchKept(names, hash);
      await Promise.all(names.map((name) => cache.put(name, response.clone())));
    }));
  } finally {
    await caches.delete(HANDED);
  }
  await self.skipWaiting();
}

self.addEventListener("install", (event) => event.waitUntil(install()));

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
      .then((names) => Promise.all(names.filter((name) => name.startsWith(PREFIX) && name !== CACHE)
                                       .map((name) => caches.delete(name))))
      .then(() => self.clients.claim()));
});

// The network first, whenever it answers in time: a pupil with the network gets the current build,
// never a kept old one. The kept copy when the network fails or says nothing for NETWORK_WAIT.
//
// One page load never mixes two builds (this build's program with a newer build's page would not
// start). Each page is followed from its navigation: once one of its files came from the kept
// copy, all its later ones do; and the kept copy stands in only while every file the page already
// has from the network is byte for byte this build's. A page with a newer build's file waits for
// the network instead: a reload then falls back to the kept copy as a whole.
const pages = new Map(); // client id -> { kept, network: [promise: the file is this build's] }
const PAGES_FOLLOWED = 16;

function pageOf(id) {
  let page = pages.get(id);
  if (!page) {
    page = { kept: false, network: [] };
    pages.set(id, page);
    if (pages.size > PAGES_FOLLOWED)
      pages.delete(pages.keys().next().value);
  }
  return page;
}

// The build's file that a request asks for, or nothing. Any other page of the folder opened
// without the network gets the lesson's.
function fileOf(request) {
  const url = new URL(request.url);
  url.search = "";
  const scope = self.registration.scope;
  const name = url.href.startsWith(scope) ? url.href.slice(scope.length) || "./" : null;
  return name in FILES ? name : (request.mode === "navigate" ? "index.html" : null);
}

// Whether every file the page has from the network so far is this build's; only then may the kept
// copy join them, and the page is marked kept at once (nothing else runs between the last check
// and the mark).
async function mayKeep(page) {
  for (let checked = -1; checked !== page.network.length;) {
    checked = page.network.length;
    if (!(await Promise.all(page.network.slice(0, checked))).every(Boolean))
      return false;
  }
  page.kept = true;
  return true;
}

// A network answer that came too late for its page: the network is back, so a newer build, if
// the server has one, is installed now (its own cache, then replacing this one), not at some
// later visit. Its body is not needed.
function tooLate(response) {
  if (response.body)
    response.body.cancel().catch(() => {});
  self.registration.update().catch(() => {});
}

async function answer(event) {
  const request = event.request;
  const file = fileOf(request);
  const kept = file && await caches.open(CACHE).then((cache) => cache.match(file));
  if (!kept)
    return fetch(request);
  const page = pageOf(request.mode === "navigate" ? event.resultingClientId : event.clientId);
  if (page.kept)
    return kept;
  const network = fetch(request);
  let timer;
  const waited = new Promise((resolve) => { timer = setTimeout(resolve, NETWORK_WAIT); });
  const first = await Promise.race([network.then((response) => response, () => null), waited]);
  clearTimeout(timer);
  if (first && !page.kept) {
    page.network.push(ifThisBuilds(first.clone(), FILES[file]).then(Boolean));
    return first;
  }
  if (page.kept || await mayKeep(page)) {
    network.then((response) => response === first ? null : tooLate(response), () => {});
    if (first)
      tooLate(first);
    return kept;
  }
  return network;
}

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin)
    return;
  event.respondWith(answer(event));
});
