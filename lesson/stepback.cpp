// Back a step: the run's states are recorded as each step ends, and going back shows the one
// before the latest again through the window's own view operations.
#include "unit1.h"

namespace
{
constexpr int CellCount = 3;
} // namespace

LessonState TForm1::CurrentState(const QString &said) const
{
    LessonState state;
    state.n = x_n;
    state.a = x_a;
    state.s = x_s;
    state.nextStep = NextStep;
    state.markedLine = MarkedLine;
    state.blueLines = PaintedLines;
    QFrame *const cells[CellCount] = {z_n, z_a, z_s};
    for (int i = 0; i < CellCount; ++i)
        state.cells[std::size_t(i)] = {CellCaption(cells[i])->text(),
                                       CellStates.value(cells[i], CellNormal)};
    state.screen = ScreenLines;
    state.said = said;
    return state;
}

void TForm1::ShowState(const LessonState &state)
{
    x_n = state.n;
    x_a = state.a;
    x_s = state.s;
    NextStep = state.nextStep;
    HighlightLine(state.markedLine);
    PaintCodeBlock(state.blueLines);
    QFrame *const cells[CellCount] = {z_n, z_a, z_s};
    for (int i = 0; i < CellCount; ++i) {
        const LessonState::Cell &cell = state.cells[std::size_t(i)];
        ShowValue(cells[i], cell.shown, false);
        SetCellState(cells[i], cell.state);
    }
    ScreenLines = state.screen;
    ShowScreen();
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
    const QString said = QStringLiteral("Назад. ") + state->said;
    LessonState shown = *state;
    shown.said = said;
    emit LessonChanged(LessonChange::Back, shown, int(History.size() - 1));
    Announce(said);
}
