"use strict";
// Qt gives the keyboard focus to its hidden text field or a window's canvas with focus(), which
// scrolls them into view: in a window small enough for the page to scroll, the first key, the
// prompt or a key after a click beside the lesson would scroll the page to its top and the
// lesson's buttons out of sight. No focus() on the page scrolls it.
(function () {
  const focus = HTMLElement.prototype.focus;
  HTMLElement.prototype.focus = function (options) {
    return focus.call(this, { ...options, preventScroll: true });
  };
})();
