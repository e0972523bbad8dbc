"use strict";
// After one visit the page opens without the network: a service worker keeps its files. Registered
// once the program has downloaded, so that keeping it reuses that download instead of competing
// with it. The one file needs none, and a page opened from disk cannot have one.
//
// A page that no service worker served first hands it what it downloaded itself, in a cache of its
// own that the worker empties as it installs (and the page, when nothing installs: the worker it
// has is this build's already).
if ("serviceWorker" in navigator && !window.lessonOneFile && /^https?:$/.test(location.protocol) &&
    window.lessonProgram) {
  const handed = "digit-sum-lesson " + new URL("./", location.href).href + " received";
  const handOver = () => {
    const received = Array.from(window.lessonReceived);
    window.lessonReceived.clear();
    if (!received.length)
      return Promise.resolve(false);
    return caches.open(handed)
        .then((cache) => Promise.all(received.map(([name, response]) => cache.put(name, response))))
        .then(() => true, () => true);
  };
  const register = () => handOver().then((gave) => navigator.serviceWorker.register("service-worker.js")
      .then((registration) => {
        if (gave && !registration.installing)
          return caches.delete(handed);
      })).catch(() => {});
  Promise.all([window.lessonProgram, window.lessonScripts]).then(register, register);
}
