"use strict";
// The lesson's keys are the lesson's, not the browser's (F7 turns on caret browsing, F6 moves to
// the address bar, Ctrl+Plus zooms the page). What a browser keeps for itself it still gets. Qt
// takes keys in its windows, in a shadow root inside the screen element, and through a hidden text
// field of its own that it keeps in the page's body.
//
// Which keys are the lesson's the program says as it starts (window.lessonKeys, from its own table
// of keys): until then every key is the browser's.
(function () {
  const screen = document.getElementById("screen");
  // A key named in the table without Ctrl is the lesson's with any modifiers (Shift+F8 and
  // Ctrl+PageDown too, which its controls take); one named only with Ctrl, such as 0 or =, only
  // with Ctrl, or typing would be lost. Shift is not asked: a character's name has it already.
  let named = new Set(), withCtrl = new Set();
  window.lessonKeys = (table) => {
    named = new Set(table.filter((key) => !key.ctrl).map((key) => key.key));
    withCtrl = new Set(table.filter((key) => key.ctrl).map((key) => key.key));
  };
  const lessons = (event) => named.has(event.key) || (event.ctrlKey && withCtrl.has(event.key));
  // Tab (which would leave the lesson instead of moving between its controls) and Ctrl+A (select
  // all in the lesson's text) move the focus or a selection, not the lesson: the page keeps them
  // for the lesson only while the focus is in it.
  const movesInLesson = (event) => event.key === "Tab" || (event.ctrlKey && event.key === "a");

  for (const type of ["keydown", "keyup"]) {
    window.addEventListener(type, (event) => {
      const inLesson = event.target instanceof Node &&
          (screen.contains(event.target) || event.target === lessonQtInput());
      if (inLesson) {
        if (lessons(event) || movesInLesson(event))
          event.preventDefault();
        return;
      }
      // The keys that run the lesson reach it wherever on the page the focus is (after a click on
      // the footer, say).
      if (!lessons(event))
        return;
      const into = lessonQtInput();
      if (!into)
        return;
      event.preventDefault();
      event.stopImmediatePropagation();
      // The key, and the keys after it, go where Qt takes them.
      into.focus();
      into.dispatchEvent(new KeyboardEvent(type, event));
    }, true);
  }
})();
