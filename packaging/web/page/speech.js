"use strict";
// What the lesson says for a screen reader, and which of its buttons cannot be pressed.
(function () {
  const screen = document.getElementById("screen");
  // The lesson hands its words to the page (window.lessonSpeech), which puts them into a live
  // region for the screen reader to speak. Each message is an element of its own: WebKit tells a
  // screen reader nothing when a region's text is replaced, only when something is added to it
  // (and the same words twice are then two messages). The old ones go after a while, when even a
  // screen reader that is far behind has read them, and no more than a few are ever kept.
  const kept = 8, keptFor = 15000;
  // WebKitGTK reports an added element only as a new child, which Orca does not read out in a live
  // region; it reads the text a region gains, and WebKitGTK reports that only for a text field's
  // value. There, each message is also the new value of a read-only field with the region's
  // politeness (emptied first, so that the same words twice are said twice), in the role of a plain
  // section: Orca drops a text change that comes within 0.1 s of another (Qt's mirror changes with
  // each step) unless it comes from a section that is a live region itself.
  const ua = navigator.userAgent;
  const webKitGtk = /AppleWebKit/.test(ua) && /Linux/.test(ua) && !/Chrome|Android/.test(ua);
  function liveRegion(id) {
    const region = document.getElementById(id);
    let field = null;
    if (webKitGtk) {
      field = document.createElement("textarea");
      field.readOnly = true;
      field.tabIndex = -1;
      field.className = "spoken";
      field.setAttribute("role", "generic");
      field.setAttribute("aria-live", region.getAttribute("aria-live"));
      region.after(field);
    }
    return (text) => {
      const message = document.createElement("div");
      message.textContent = text;
      region.appendChild(message);
      while (region.childElementCount > kept)
        region.firstElementChild.remove();
      setTimeout(() => message.remove(), keptFor);
      if (field) {
        field.value = "";
        field.value = text;
      }
    };
  }
  // Qt mirrors the lesson's controls into hidden elements for a screen reader to browse (buttons
  // by their names, the code lines as text), but only once its hidden "Enable Screen Reader" button
  // is pressed: the page presses it for the pupil. The mirror never says which buttons cannot be
  // pressed; the lesson tells the page (by the buttons' object names, the ends of the mirror's ids).
  const disabled = new Map();
  function mirror(root) {
    for (const enable of root.querySelectorAll("button.hidden-visually-read-by-screen-reader"))
      enable.click();
    for (const button of root.querySelectorAll("button[id]")) {
      const name = button.id.slice(button.id.lastIndexOf(".") + 1);
      if (disabled.has(name))
        button.setAttribute("aria-disabled", String(disabled.get(name)));
    }
  }
  let shadow = null; // Qt's own elements live in a shadow root inside the screen element
  function mirrorAll() {
    if (!shadow) {
      const host = screen.querySelector("#qt-shadow-container");
      if (!host || !host.shadowRoot)
        return;
      shadow = host.shadowRoot;
      new MutationObserver(mirrorAll).observe(shadow, { childList: true, subtree: true });
    }
    mirror(shadow);
  }
  new MutationObserver(mirrorAll).observe(screen, { childList: true });
  window.lessonSpeech = {
    say: liveRegion("lesson-speech"),
    focus: liveRegion("lesson-focus"),
    enabled: (name, enabled) => { disabled.set(name, !enabled); mirrorAll(); },
  };
})();
