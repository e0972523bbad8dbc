#pragma once

// Where the classroom share differs between the systems and the Qt versions it is built for: every
// such test for share/ is here, once, with its reason. A branch that compiles everywhere asks the
// constexpr fact (if constexpr); one that cannot (an include, an API older Qt lacks) asks the
// macro: #if LESSON_PLATFORM(NAME), where a name not defined here is an error, not a quiet "no".

#include <QtGlobal>
#include <QtWidgets/qtwidgetsglobal.h>

#ifndef LESSON_PLATFORM
#define LESSON_PLATFORM(fact) (1 / LESSON_PLATFORM_##fact == 1)
#endif

// The file dialog, for choosing the broker's certificate authority: the Windows build's Qt leaves
// it out (only what the lesson needs), and the path is typed there.
#if QT_CONFIG(filedialog)
#define LESSON_PLATFORM_FILE_DIALOG 1
#else
#define LESSON_PLATFORM_FILE_DIALOG -1
#endif

// A web page cannot listen on a network: it has no share, only one that says it cannot share.
#if defined(Q_OS_WASM)
#define LESSON_PLATFORM_LISTENS -1
#else
#define LESSON_PLATFORM_LISTENS 1
#endif

// Qt HTTP Server 6.8 changed three things the server uses (Debian 12 has 6.4, Debian 13 6.8).
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
// A response's headers are a QHttpHeaders, read and set whole; 6.4 sets them one by one.
#define LESSON_PLATFORM_HTTP_HEADERS 1
// A request is upgraded to a WebSocket only if a verifier accepts it; 6.4 upgrades what a route
// takes, and has no verifiers.
#define LESSON_PLATFORM_UPGRADE_VERIFIER 1
// A route's handler that answers by itself gets the responder by lvalue; 6.4 passes an rvalue.
#define LESSON_PLATFORM_RESPONDER_LVALUE 1
#else
#define LESSON_PLATFORM_HTTP_HEADERS -1
#define LESSON_PLATFORM_UPGRADE_VERIFIER -1
#define LESSON_PLATFORM_RESPONDER_LVALUE -1
#endif

// Linux tells the default routes in /proc/net/route and /proc/net/ipv6_route; elsewhere (Windows)
// the routing table is not read, and the join address is chosen from the interfaces alone.
#if defined(Q_OS_LINUX)
#define LESSON_PLATFORM_ROUTES_IN_PROC 1
#else
#define LESSON_PLATFORM_ROUTES_IN_PROC -1
#endif

// OpenSSL on Windows reads no system store (through Paho, which names only files): the package's
// CA bundle beside the program (Debian's ca-certificates) stands in for it. OpenSSL there opens a
// file name given in UTF-8 (in the ANSI code page, a Cyrillic folder would not be found).
#if defined(Q_OS_WIN)
#define LESSON_PLATFORM_CA_BUNDLE 1
#define LESSON_PLATFORM_TLS_UTF8_NAMES 1
#else
#define LESSON_PLATFORM_CA_BUNDLE -1
#define LESSON_PLATFORM_TLS_UTF8_NAMES -1
#endif

namespace Platform
{
inline constexpr bool Listens = LESSON_PLATFORM(LISTENS);
inline constexpr bool HttpHeaders = LESSON_PLATFORM(HTTP_HEADERS);
inline constexpr bool UpgradeVerifier = LESSON_PLATFORM(UPGRADE_VERIFIER);
inline constexpr bool ResponderByLvalue = LESSON_PLATFORM(RESPONDER_LVALUE);
inline constexpr bool RoutesInProc = LESSON_PLATFORM(ROUTES_IN_PROC);
inline constexpr bool CaBundle = LESSON_PLATFORM(CA_BUNDLE);
inline constexpr bool TlsUtf8Names = LESSON_PLATFORM(TLS_UTF8_NAMES);
} // namespace Platform
