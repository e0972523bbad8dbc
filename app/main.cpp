#include "bundledfonts.h"
#include "classroomshare.h"
#include "endofprogram.h"
#include "page.h"
#include "quitonsignal.h"
#include "shareoption.h"
#include "unit1.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(LESSON_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(LESSON_DESKTOP_NAME));
    const CommandLine line = ReadCommandLine(QApplication::arguments());
    if (!line.error.isEmpty()) {
        std::fprintf(stderr, "digit-sum-lesson: %s\nUsage: digit-sum-lesson [--share[=PORT]]\n",
                     qPrintable(line.error));
        return 2;
    }
    QuitOnTerminationSignals();
    EndWhenTheEventLoopQuits();
    LoadBundledFonts();
    Page::chooseOnScreenKeyboards();
    // A Qt top-level window owns its taskbar entry already; nothing to ask for here.
    TForm1 Form1;
    // Not show(): in a browser that fills the whole page; the lesson keeps its designed size.
    Form1.showNormal();
    if (line.share)
        Form1.StartSharing(line.port ? line.port : ClassroomShare::DefaultPort, line.port == 0);
    return application.exec();
}
