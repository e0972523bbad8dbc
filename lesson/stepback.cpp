// The lesson as a record: the state shown now, the run's states recorded as each step ends, and
// going back a step by showing the one before the latest again.
#include "unit1.h"

// The record shown, with the lesson's fields and the run's flags: the one place they are read.
LessonState TForm1::CurrentState() const
{
    LessonState state = Shown;
    state.n = x_n;
    state.a = x_a;
    state.s = x_s;
    state.nextStep = NextStep;
    state.running = NextStep != 0;
    state.asking = AskingForN;
    state.automatic = Auto;
    return state;
}

void TForm1::ShowState(const LessonState &state)
{
    x_n = state.n;
    x_a = state.a;
    x_s = state.s;
    NextStep = state.nextStep;
    Shown = state;
    Repaint();
}

int TForm1::ShownIndex() const
{
    if (AskingForN)
        return int(History.size()); // the step under way, not yet recorded
    return NextStep == 0 ? -1 : int(History.size() - 1);
}

// The run's recorded states, and the one shown now where it is not among them: the prompt open,
// the run ended, or no run yet.
QList<LessonState> TForm1::StatesSoFar() const
{
    QList<LessonState> states = History.states();
    if (AskingForN || NextStep == 0 || states.isEmpty())
        states.append(CurrentState());
    return states;
}

// Only between steps, never while a step or the prompt for N is under way.
void TForm1::StepBack()
{
    if (InStep || AskingForN)
        return;
    if (Auto)
        bbPauseAutoClick(); // the timer is off afterwards; F9 goes on from the step shown
    const LessonState *state = History.back();
    if (!state) {
        // The key is not lost on a pupil who cannot see that nothing changed.
        Announce(QStringLiteral("Назад некуда"));
        return;
    }
    ShowState(*state);
    // Recorded as it is shown now (paused), so that the history and every follower hold the same.
    const LessonState now = CurrentState();
    History.replaceLatest(now);
    emit LessonChanged(LessonChange::Back, now, ShownIndex());
    Announce(QStringLiteral("Назад. ") + now.said);
}

void TForm1::ModeChanged()
{
    const LessonState now = CurrentState();
    if (!AskingForN)
        History.replaceLatest(now);
    emit LessonChanged(LessonChange::Mode, now, ShownIndex());
}
