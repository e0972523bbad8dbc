#include "endofprogram.h"

#include "platform.h"

#include <QCoreApplication>

#if LESSON_PLATFORM(ENDS_ITSELF)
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
