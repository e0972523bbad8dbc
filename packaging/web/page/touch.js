"use strict";
// Touch screens: the on-screen keyboard, and the buttons under the lesson.
(function () {
  // Qt's hidden text field has the focus whatever control of the lesson has it; the lesson says
  // which keyboard that control needs, and a phone or a tablet shows that one, or none for a button
  // or a tab. A whole number: digits, with a minus, which the iPhone's digit pad lacks.
  // For a button or a tab the field takes no text at all (read-only): it still hears the keys, and
  // no phone raises a keyboard for it, even one that ignores inputmode.
  const digits = /iPhone|iPod/.test(navigator.userAgent) ? "text" : "numeric";
  window.lessonKeyboard = (keyboard) => {
    letTouchesThrough(); // Qt's screen is there by the time the lesson has a focus
    const input = lessonQtInput();
    if (!input)
      return;
    input.setAttribute("inputmode", keyboard === "digits" ? digits : keyboard);
    input.readOnly = keyboard === "none";
  };
  // Qt keeps every touch on its elements to itself (touch-action: none), so that a pinch or a
  // swipe over the lesson did nothing: the browser may now zoom and scroll the page with them,
  // while taps still reach the lesson (see below). A double tap stays two taps, not a zoom.
  const screen = document.getElementById("screen");
  function letTouchesThrough() {
    const host = screen.querySelector("#qt-shadow-container");
    if (!host || !host.shadowRoot || host.shadowRoot.getElementById("lesson-touch"))
      return;
    const style = document.createElement("style");
    style.id = "lesson-touch";
    style.textContent = ".qt-screen div { touch-action: manipulation; }";
    host.shadowRoot.appendChild(style);
  }
  new MutationObserver(letTouchesThrough).observe(screen, { childList: true });

  // A finger reaches Qt's windows only once it is a tap: when it lifts, its press and its lift
  // come together. One that the browser takes for a pan or a zoom ends with pointercancel, which
  // Qt 6.8 does not read: to Qt that finger would stay down for good, and every later tap would be
  // a second finger beside it, which no button answers. Such a finger Qt never sees.
  const held = new Map(); // pointer id -> its pointerdown and where it went, not yet handed on
  let handing = false;
  function handOn(type, from, target) {
    handing = true;
    try {
      target.dispatchEvent(new PointerEvent(type, {
        bubbles: true, cancelable: true, composed: true, view: window,
        pointerId: from.pointerId, pointerType: from.pointerType, isPrimary: from.isPrimary,
        clientX: from.clientX, clientY: from.clientY, screenX: from.screenX, screenY: from.screenY,
        button: from.button, buttons: from.buttons, width: from.width, height: from.height,
        pressure: from.pressure, tangentialPressure: from.tangentialPressure, tiltX: from.tiltX,
        tiltY: from.tiltY, twist: from.twist, ctrlKey: from.ctrlKey, shiftKey: from.shiftKey,
        altKey: from.altKey, metaKey: from.metaKey,
      }));
    } finally {
      handing = false;
    }
  }
  // The finger has lifted by then: there is nothing for Qt to capture (and a browser may refuse a
  // capture of a pointer that is gone, which would stop Qt's handling half-way).
  for (const name of ["setPointerCapture", "releasePointerCapture"]) {
    const original = Element.prototype[name];
    Element.prototype[name] = function (pointerId) {
      if (!handing)
        original.call(this, pointerId);
    };
  }
  function holdTouch(event) {
    if (event.pointerType !== "touch" || handing)
      return;
    // As Qt does with its events: no mouse events made up from the touch, which would focus Qt's
    // editable window and raise a phone's keyboard.
    event.preventDefault();
    event.stopPropagation();
    if (event.type === "pointerdown") {
      held.set(event.pointerId, { down: event, target: event.composedPath()[0] });
      return;
    }
    const finger = held.get(event.pointerId);
    if (event.type === "pointermove" || !finger)
      return;
    held.delete(event.pointerId);
    if (event.type === "pointerup") {
      handOn("pointerdown", finger.down, finger.target);
      handOn("pointerup", event, finger.target);
    }
  }
  for (const type of ["pointerdown", "pointermove", "pointerup", "pointercancel"])
    screen.addEventListener(type, holdTouch, true);

  // A tap gives the focus to Qt's window on its way to the hidden field, and Qt's window is
  // editable (for the clipboard): what a phone raises its keyboard for. While a finger is on the
  // lesson, and as it lifts, Qt's windows do not take the focus; the field has it, as before.
  let touching = false;
  screen.addEventListener("pointerdown", (event) => {
    touching = touching || event.pointerType === "touch";
  }, true);
  for (const type of ["pointerup", "pointercancel"]) {
    screen.addEventListener(type, (event) => {
      if (event.pointerType !== "touch")
        return;
      setTimeout(() => { // after Qt has answered the lift
        touching = false;
        // A tap on the control that had the focus already moves nothing in Qt: the field takes
        // the focus back from the page, so that a tablet's keyboard still reaches the lesson.
        const input = lessonQtInput();
        if (input && (!document.activeElement || document.activeElement === document.body))
          input.focus();
      }, 0);
    }, true);
  }
  const focus = HTMLElement.prototype.focus;
  HTMLElement.prototype.focus = function (options) {
    if (touching && this.classList.contains("qt-window-content"))
      return;
    focus.call(this, options);
  };

  // Turning the device: the page's own zoom (a pinch may have left one) back to none and its
  // scrolling to the start, so that the lesson's buttons are in sight again. The zoom is held at
  // none for a second after the last sign of the turn (the browser says that the screen turned and
  // that the page's size changed, in either order, a while apart on a busy phone), and then until
  // the browser has applied it (up to 2 s more), then let free again. Checked each frame: a browser
  // applies the new limit as it draws.
  const viewport = document.querySelector("meta[name=viewport]");
  const free = viewport.content;
  let holdUntil = 0, holding = false;
  const release = (now) => {
    const zoomedIn = window.visualViewport && visualViewport.scale > 1.001;
    if (now < holdUntil || (zoomedIn && now < holdUntil + 2000)) {
      requestAnimationFrame(release);
      return;
    }
    holding = false;
    viewport.content = free;
    window.scrollTo(0, 0);
  };
  const turned = () => {
    viewport.content = free + ", maximum-scale=1";
    holdUntil = performance.now() + 1000;
    if (!holding) {
      holding = true;
      requestAnimationFrame(release);
    }
  };
  // While a pinch has the page zoomed, frames keep coming: Chromium (seen in its phone emulation)
  // keeps the zoom through a turn that finds the page with nothing to draw.
  let zoomed = false;
  const whileZoomed = () => {
    zoomed = visualViewport.scale > 1.001;
    if (zoomed)
      requestAnimationFrame(whileZoomed);
  };
  if (window.visualViewport)
    visualViewport.addEventListener("resize", () => zoomed || whileZoomed());
  if (window.screen.orientation)
    window.screen.orientation.addEventListener("change", turned);
  else
    window.addEventListener("orientationchange", turned);
  let upright = innerHeight > innerWidth;
  window.addEventListener("resize", () => {
    // A desktop window dragged to another shape is not a turn.
    if ((innerHeight > innerWidth) !== upright && matchMedia("(any-pointer: coarse)").matches) {
      upright = !upright;
      turned();
    }
  });

  // Each button is the lesson's own key (PageUp, Ctrl+= and Ctrl+-), handed to it as the keys are.
  for (const button of document.querySelectorAll("#touch-row button")) {
    button.addEventListener("mousedown", (event) => event.preventDefault()); // the focus stays
    button.addEventListener("click", () => {
      const input = lessonQtInput();
      if (!input)
        return; // not started yet
      const key = { key: button.dataset.key, code: button.dataset.code || button.dataset.key,
                    ctrlKey: "ctrl" in button.dataset, bubbles: true, cancelable: true };
      for (const type of ["keydown", "keyup"])
        input.dispatchEvent(new KeyboardEvent(type, key));
    });
  }
})();
