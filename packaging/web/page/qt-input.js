"use strict";
// Qt's hidden text field, which it keeps in the page's body and through which keys and typed text
// reach the lesson; none before the lesson has started.
function lessonQtInput() {
  return Array.prototype.find.call(document.body.children,
      (element) => element.tagName === "INPUT" && "data-qinputcontext" in element);
}
