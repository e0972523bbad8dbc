#include "bundledfonts.h"
#include "display.h"
#include "endofprogram.h"
#include "lessonshare.h"
#include "page.h"
#include "quitonsignal.h"
#include "shareoption.h"
#include "unit1.h"

#include <QApplication>

#include <cstdio>

namespace
{

// The answer to --help or --version, or to a wrong argument; -1 when the lesson is to open.
int Answer(const CommandLine &line)
{
    if (!line.error.isEmpty()) {
        std::fprintf(stderr, "digit-sum-lesson: %s\n%s", qPrintable(line.error),
                     qPrintable(Usage()));
        return 2;
    }
    if (line.help) {
        std::fputs(qPrintable(Usage()), stdout);
        return 0;
    }
    if (line.version) {
        std::puts("digit-sum-lesson " LESSON_VERSION);
        return 0;
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    // Without a display Qt would abort even for --help: the arguments are read first when there is
    // none, and the reason said plainly.
    const QStringList raw = RawArguments(argc, argv);
    const QString noDisplay = NoDisplay(raw);
    if (!noDisplay.isEmpty()) {
        const int answer = Answer(ReadCommandLine(raw));
        if (answer >= 0)
            return answer;
        std::fprintf(stderr, "digit-sum-lesson: %s\n", qPrintable(noDisplay));
        return 1;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(LESSON_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(LESSON_DESKTOP_NAME));
    // Qt has taken its own options (-platform and the like) out of these.
    const CommandLine line = ReadCommandLine(QApplication::arguments());
    const int answer = Answer(line);
    if (answer >= 0)
        return answer;
    QuitOnTerminationSignals();
    EndWhenTheEventLoopQuits();
    LoadBundledFonts();
    Page::chooseOnScreenKeyboards();
    // A Qt top-level window owns its taskbar entry already; nothing to ask for here.
    TForm1 Form1;
    Page::handOverKeys();
    // Not show(): in a browser that fills the whole page; the lesson keeps its designed size.
    Form1.showNormal();
    if (line.share)
        Form1.StartSharing(line.port ? line.port : LessonShare::DefaultPort, line.port == 0);
    if (!line.shareVia.isEmpty() && Form1.Share)
        Form1.Share->startRelay(line.shareVia, line.password, line.caFile);
    return application.exec();
}
