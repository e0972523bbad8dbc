"use strict";
// Starts the lesson: Qt's loader runs the program in the screen element; the status line says what
// keeps it from starting, or that it has ended.
(function () {
  const screen = document.getElementById("screen");
  const status = document.getElementById("status");
  const noWebAssembly = "Этот браузер не может показать урок: в нём нет WebAssembly. Откройте " +
      "страницу в современном браузере (Chromium, Chrome, Firefox, Edge, Safari) или установите " +
      "настольную программу урока.";

  function say(text, withRestart) {
    screen.style.display = "none";
    status.style.display = "flex";
    status.textContent = text;
    if (withRestart) {
      const again = document.createElement("button");
      again.textContent = "Начать снова";
      again.addEventListener("click", () => location.reload());
      status.appendChild(again);
    }
  }

  if (typeof WebAssembly !== "object") {
    say(noWebAssembly);
    return;
  }
  // Qt draws the lesson's widgets on a 2D canvas: WebGL, which some school computers have turned
  // off, is not needed.
  let started = false;
  window.lessonScripts.then(() => qtLoad({
    qt: {
      entryFunction: window.digit_sum_lesson_entry,
      module: window.lessonProgram,
      containerElements: [screen],
      // The screen is shown before the lesson's main() runs, so Qt's screen gets its size.
      onLoaded: () => {
        started = true;
        status.style.display = "none";
        screen.style.display = "block";
      },
      onExit: (exit) => say(exit.crashed ? "Урок прервался из-за ошибки." : "Урок закрыт.", true),
    },
  })).catch((error) => {
    if (!started)
      say("Урок не загрузился (" + (error && error.message || error) + "). Обновите страницу.", true);
  });
})();
