#pragma once

#include "platform.h"

#include <QString>

#include <functional>

class QObject;

// The web page around the lesson when it runs in a browser, and what the page does for it: it
// speaks through its live regions, guards the clipboard, shows notes and reports pixel-ratio
// changes. Everywhere else there is no page: these then do nothing.
namespace Page
{
inline constexpr bool InBrowser = Platform::InBrowser;

void say(const QString &words);      // a step's words, for the screen reader
void sayFocus(const QString &words); // the focused control's words
// Whether a control can be pressed, which Qt's mirror of the controls never tells the browser.
void setEnabled(const QString &control, bool enabled);
// The browser's copy event that follows the key just pressed is kept from Qt.
void keepCopyFromQt();
void note(const QString &words); // a short message shown on the page
// changed() after every change of the browser's pixel ratio, while context lives.
void watchPixelRatio(QObject *context, std::function<void()> changed);
// From now on the page is told, whenever the focus moves, which on-screen keyboard the focused
// control needs: none for a button or a tab, digits for a number, else letters.
void chooseOnScreenKeyboards();
// The page is told the lesson's keys (the key table's, less those of the desktop alone), which it
// then keeps from the browser and hands to the lesson wherever on the page the focus is.
void handOverKeys();
} // namespace Page
