// Run control: the five buttons and the step timer turn into runs of the lesson.
#include "unit1.h"

#include <QTimer>

void TForm1::bbStartClick()
{
    bbStart->setEnabled(false);
    bbNext->setEnabled(true);
    bbStop->setEnabled(true);
    bbAuto->setEnabled(false);
    bbPauseAuto->setEnabled(true);
    bbNext->setFocus(); // Space and Enter go on stepping
    HighlightLine(0);
    Auto = false;
    NextStep = 0;
    DoStep();
}

void TForm1::bbNextClick()
{
    DoStep();
}

void TForm1::bbStopClick()
{
    TimerOff();
    Auto = false;
    NextStep = 0;
    HighlightLine(0);
    bbStart->setEnabled(true);
    bbNext->setEnabled(false);
    bbStop->setEnabled(false);
    bbAuto->setEnabled(true);
    bbPauseAuto->setEnabled(false);
    bbStart->setFocus(); // ready for the next run
    ResetCells();
    PaintCodeBlock({});
    AddScreenLine(QStringLiteral("Программа закончена..."));
}

void TForm1::bbAutoClick()
{
    bbStart->setEnabled(false);
    bbNext->setEnabled(false);
    bbStop->setEnabled(true);
    bbAuto->setEnabled(false);
    bbPauseAuto->setEnabled(true);
    bbPauseAuto->setFocus();
    Auto = true;
    NextStep = 0;
    DoStep();
    TimerOn();
}

void TForm1::bbPauseAutoClick()
{
    if (Auto) {
        Auto = false;
        TimerOff();
        bbNext->setEnabled(true);
        bbNext->setFocus();
    } else {
        bbNext->setEnabled(false);
        Auto = true;
        TimerOn();
    }
}

void TForm1::Timer1Timer()
{
    TimerOff();
    DoStep();
}

// Arming an armed timer must not restart its second.
void TForm1::TimerOn()
{
    if (!Timer1->isActive())
        Timer1->start();
}

void TForm1::TimerOff()
{
    Timer1->stop();
}
