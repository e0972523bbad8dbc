#include "endofprogram.h"

#include <QCoreApplication>

#ifdef Q_OS_WASM
#include <emscripten.h>

void EndWhenTheEventLoopQuits()
{
    // The page's loader hears of the exit and shows its message and its "start again" button.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [] { emscripten_force_exit(0); });
}

#else

void EndWhenTheEventLoopQuits() {}

#endif
