"use strict";
// The clipboard: nothing copied where the lesson has nothing to copy.
(function () {
  // Ctrl+C (or Ctrl+X) where the lesson has nothing selected: the lesson says so while it handles
  // the key, and the browser's copy that follows at once is kept from Qt, which would hand it the
  // text copied last. The clipboard keeps what it had.
  let nothingToCopy = false;
  window.lessonClipboard = {
    nothingToCopy: () => {
      nothingToCopy = true;
      setTimeout(() => { nothingToCopy = false; }, 0); // this key's copy only
    },
  };
  for (const kind of ["copy", "cut"]) {
    window.addEventListener(kind, (event) => {
      if (nothingToCopy)
        event.stopImmediatePropagation();
      nothingToCopy = false;
    }, true);
  }
})();
