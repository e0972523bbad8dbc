#pragma once

// Where the program's start and end differ between the systems it is built for: every test of the
// system for app/ is here, once, with its reason. A branch that compiles everywhere asks the
// constexpr fact (if constexpr); one that cannot (an include, a call the system lacks) asks the
// macro: #if LESSON_PLATFORM(NAME), where a name not defined here is an error, not a quiet "no".

#include <QtGlobal>

#ifndef LESSON_PLATFORM
#define LESSON_PLATFORM(fact) (1 / LESSON_PLATFORM_##fact == 1)
#endif

// A logout, a shutdown or Ctrl+C reaches the program as a POSIX signal; a browser sends a page
// none.
#if defined(Q_OS_UNIX) && !defined(Q_OS_WASM)
#define LESSON_PLATFORM_TERMINATION_SIGNALS 1
#else
#define LESSON_PLATFORM_TERMINATION_SIGNALS -1
#endif

// In a browser the event loop never returns to main(): the program ends itself (Emscripten's exit).
#if defined(Q_OS_WASM)
#define LESSON_PLATFORM_ENDS_ITSELF 1
#else
#define LESSON_PLATFORM_ENDS_ITSELF -1
#endif

// X11 and Wayland need a desktop session to open a window in; Windows, macOS and a browser always
// have their screen.
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_WASM)
#define LESSON_PLATFORM_MAY_LACK_DISPLAY 1
#else
#define LESSON_PLATFORM_MAY_LACK_DISPLAY -1
#endif

// A file's owner and mode tell who may read it on Unix; on Windows a user's files are kept from
// others by their folder's rights, which a program cannot check as simply.
#if defined(Q_OS_UNIX)
#define LESSON_PLATFORM_FILE_MODES 1
#else
#define LESSON_PLATFORM_FILE_MODES -1
#endif

namespace Platform
{
inline constexpr bool TerminationSignals = LESSON_PLATFORM(TERMINATION_SIGNALS);
inline constexpr bool EndsItself = LESSON_PLATFORM(ENDS_ITSELF);
inline constexpr bool MayLackDisplay = LESSON_PLATFORM(MAY_LACK_DISPLAY);
inline constexpr bool FileModes = LESSON_PLATFORM(FILE_MODES);
} // namespace Platform
