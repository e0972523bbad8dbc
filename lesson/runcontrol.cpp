// Run control: the five buttons and the step timer turn into runs of the lesson.
#include "unit1.h"

#include "runmodes.h"

#include <QTimer>

// The buttons as the mode table (lesson/runmodes.h) has them for the mode.
void TForm1::EnableButtons(RunMode mode)
{
    const RunModes::Enabled &row = RunModes::Of(mode);
    bbStart->setEnabled(row.start);
    bbNext->setEnabled(row.next);
    bbStop->setEnabled(row.stop);
    bbAuto->setEnabled(row.autoRun);
    bbPauseAuto->setEnabled(row.pause);
}

void TForm1::bbStartClick()
{
    EnableButtons(RunMode::Manual);
    bbNext->setFocus(); // Space and Enter go on stepping
    // No line is marked yet at this point; kept so that a new run never starts with a stale mark.
    HighlightLine(0);
    Auto = false;
    NextStep = 0;
    History.clear();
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
    History.clear();
    HighlightLine(0);
    EnableButtons(RunMode::Idle);
    bbStart->setFocus(); // ready for the next run
    ResetCells();
    PaintCodeBlock({});
    AddScreenLine(QStringLiteral("Программа закончена..."));
    Shown.said = QStringLiteral("Программа закончена");
    emit LessonChanged(LessonChange::Ended, CurrentState(), -1);
    Announce(Shown.said);
}

void TForm1::bbAutoClick()
{
    EnableButtons(RunMode::Automatic);
    bbPauseAuto->setFocus();
    Auto = true;
    NextStep = 0;
    History.clear();
    DoStep();
    // Step 0 has armed the timer already, as every step in automatic mode does; this only makes
    // sure of it, and never restarts the second.
    TimerOn();
}

void TForm1::bbPauseAutoClick()
{
    if (Auto) {
        Auto = false;
        TimerOff();
        EnableButtons(RunMode::Manual);
        bbNext->setFocus();
        ModeChanged();
    } else {
        // As Auto does: Space and Enter pause again. Before Next is disabled, or the focus would
        // pass through Stop (which a screen reader would say).
        bbPauseAuto->setFocus();
        EnableButtons(RunMode::Automatic);
        Auto = true;
        TimerOn();
        ModeChanged();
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
