#pragma once

#include "lineset.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

// Everything a pupil sees of the lesson at one moment, and what the step machine needs to go on
// from it: enough to show that moment again exactly as it was.
struct LessonState {
    struct Cell {
        QString shown; // the caption: a number, or "?!" for no value yet
        int state = 0; // -1 read, 0 normal, 1 changed
    };

    qint32 n = 0, a = 0, s = 0; // the lesson's variables
    qint32 nextStep = 0;
    int markedLine = 0; // 0 for none
    LineSet blueLines;
    std::array<Cell, 3> cells; // n, a, s
    QStringList screen;
    QString said; // what the step that led here told a screen reader
};

// What a pupil sees change, as the window tells those who follow the lesson from elsewhere.
enum class LessonChange {
    Step,   // a step has ended; step 0 begins a new run
    Back,   // the lesson went back a step
    Asking, // the prompt for N has opened
    Ended,  // the run has ended
};

// The states a run has passed through, the latest last, for going back a step. Every step of a
// run is recorded once it has ended; going back leaves the latest and shows the one before.
class StepHistory
{
public:
    void clear() { States.clear(); }
    void record(const LessonState &state) { States.append(state); }

    // Never behind the run's first step: there is nothing before it to show.
    bool canGoBack() const { return States.size() >= 2; }

    // The state before the latest, which becomes the latest; null when there is none.
    const LessonState *back()
    {
        if (!canGoBack())
            return nullptr;
        States.removeLast();
        return &States.last();
    }

    qsizetype size() const { return States.size(); }
    const QList<LessonState> &states() const { return States; }

private:
    QList<LessonState> States;
};
