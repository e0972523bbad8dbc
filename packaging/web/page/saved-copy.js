"use strict";
// A copy saved from the browser ("Save Page As") is the page as it stood: Qt's elements without
// their workings (its screen and, in the body, its hidden text field) and what the page last
// showed and said. It starts again as written.
(function () {
  const screen = document.getElementById("screen");
  const status = document.getElementById("status");
  screen.replaceChildren();
  for (const leftover of document.querySelectorAll("body > input, main > textarea"))
    leftover.remove();
  screen.removeAttribute("style");
  status.removeAttribute("style");
  status.textContent = "Загрузка урока…";
  for (const region of document.querySelectorAll("#note, #lesson-speech, #lesson-focus"))
    region.textContent = "";
  document.getElementById("note").hidden = true;
})();
