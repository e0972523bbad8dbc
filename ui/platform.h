#pragma once

// Where the lesson's window differs between the systems and the Qt versions it is built for: every
// such test for ui/ is here, once, with its reason. A branch that compiles everywhere asks the
// constexpr fact (if constexpr); one that cannot (an include, an API older Qt lacks) asks the
// macro: #if LESSON_PLATFORM(NAME), where a name not defined here is an error, not a quiet "no".

#include "../share/platform.h"

#include <QtGlobal>

#ifndef LESSON_PLATFORM
#define LESSON_PLATFORM(fact) (1 / LESSON_PLATFORM_##fact == 1)
#endif

// In a browser (Qt for WebAssembly) the page around the lesson speaks, shows notes and is the
// window's screen; ui/page.cpp is the one place that talks to it.
#ifdef Q_OS_WASM
#define LESSON_PLATFORM_IN_BROWSER 1
#else
#define LESSON_PLATFORM_IN_BROWSER -1
#endif

// The share is a module of its own, loaded when the teacher first shares; a web page, which cannot
// listen (share/platform.h says so), has the built-in share that says it cannot share instead.
#define LESSON_PLATFORM_SHARE_MODULE LESSON_PLATFORM_LISTENS

// Two things the window uses changed in Qt 6.8 (Debian 12 has 6.4; Debian 13 and the Windows
// and web builds have 6.8).
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
// Qt tells the screen reader words to announce (AT-SPI's announcement signal, UI Automation's
// notification event); before it, a notification element that appears is what Linux's speak.
#define LESSON_PLATFORM_QT_ANNOUNCEMENTS 1
// An icon engine is asked for a pixmap's size in device-independent pixels; before, in device
// pixels already.
#define LESSON_PLATFORM_ICON_SIZE_DEVICE_INDEPENDENT 1
#else
#define LESSON_PLATFORM_QT_ANNOUNCEMENTS -1
#define LESSON_PLATFORM_ICON_SIZE_DEVICE_INDEPENDENT -1
#endif

namespace Platform
{
inline constexpr bool InBrowser = LESSON_PLATFORM(IN_BROWSER);
inline constexpr bool ShareModule = LESSON_PLATFORM(SHARE_MODULE);
inline constexpr bool QtAccessibleAnnouncements = LESSON_PLATFORM(QT_ANNOUNCEMENTS);
inline constexpr bool IconSizeInDeviceIndependentPixels =
    LESSON_PLATFORM(ICON_SIZE_DEVICE_INDEPENDENT);
} // namespace Platform
