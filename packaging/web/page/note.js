"use strict";
// A short word from the lesson (such as that nothing larger fits), shown for a few seconds.
(function () {
  const note = document.getElementById("note");
  let noteShown = 0;
  window.lessonNote = (text) => {
    note.textContent = text;
    note.hidden = false;
    clearTimeout(noteShown);
    noteShown = setTimeout(() => { note.hidden = true; }, 4000);
  };
})();
