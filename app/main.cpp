#include "quitonsignal.h"
#include "unit1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QuitOnTerminationSignals();
    // A Qt top-level window owns its taskbar entry already; nothing to ask for here.
    TForm1 Form1;
    Form1.show();
    return application.exec();
}
