"use strict";
// What the page downloads itself, each response also kept aside (a copy of it, name -> Response)
// for the offline copy, which is then made from these instead of downloading them again, as a
// browser without a cache of its own would (WebKitGTK's private sessions). Only a page that no
// service worker served keeps them, and only where there can be one.
window.lessonReceived = new Map();
const lessonKeeps = "serviceWorker" in navigator && !navigator.serviceWorker.controller &&
    !window.lessonOneFile && /^https?:$/.test(location.protocol) && "caches" in window;
function lessonFetch(name) {
  return fetch(name).then((response) => {
    if (!response.ok)
      throw new Error(name + ": " + response.status);
    if (lessonKeeps)
      window.lessonReceived.set(name, response.clone());
    return response;
  });
}
// The program's download starts at once, while the page itself is still arriving, and it compiles
// as it comes. Qt's loader is handed the compiled program, so nothing fetches it a second time (a
// preload link, which not every engine reuses for the loader's request, would).
if (typeof WebAssembly === "object") {
  window.lessonProgram = lessonFetch("digit-sum-lesson.wasm").then((response) => {
    // Compiling while it downloads needs the server to say what it is.
    const typed = (response.headers.get("Content-Type") || "").startsWith("application/wasm");
    return typed && WebAssembly.compileStreaming ? WebAssembly.compileStreaming(response)
                                                 : response.arrayBuffer().then(WebAssembly.compile);
  });
  window.lessonProgram.catch(() => {}); // reported by the loader, which waits for it
  // Qt's JavaScript and its loader, run in this order once both are here (lessonScripts). A script
  // element added with its text runs as the page's own scripts do; it goes again at once, so that a
  // copy saved from the browser does not run it twice.
  const texts = ["digit-sum-lesson.js", "qtloader.js"].map(
      (name) => lessonFetch(name).then((response) => response.text()));
  window.lessonScripts = Promise.all(texts).then((sources) => {
    for (const source of sources) {
      const script = document.createElement("script");
      script.textContent = source;
      document.head.appendChild(script).remove();
    }
  });
  window.lessonScripts.catch(() => {});
}
