#include "bundledfonts.h"
#include "endofprogram.h"
#include "quitonsignal.h"
#include "unit1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(LESSON_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(LESSON_DESKTOP_NAME));
    QuitOnTerminationSignals();
    EndWhenTheEventLoopQuits();
    LoadBundledFonts();
    // A Qt top-level window owns its taskbar entry already; nothing to ask for here.
    TForm1 Form1;
    // Not show(): in a browser that fills the whole page; the lesson keeps its designed size.
    Form1.showNormal();
    return application.exec();
}
