#pragma once

#include "cells.h"
#include "lineset.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

// Everything a pupil sees of the lesson at one moment, and what the step machine needs to go on
// from it: enough to show that moment again exactly as it was. The window paints its one record
// of this; the history, the share's feed and every follower hold copies of it.
struct LessonState {
    struct Cell {
        QString shown = QLatin1String(Cells::NoValue); // a number, or "?!" for no value yet
        int state = 0;                                 // -1 read, 0 normal, 1 changed
        bool operator==(const Cell &other) const
        {
            return state == other.state && shown == other.shown;
        }
        bool operator!=(const Cell &other) const { return !(*this == other); }
    };

    qint32 n = 0, a = 0, s = 0; // the lesson's variables
    qint32 nextStep = 0;
    int markedLine = 0; // 0 for none
    LineSet blueLines;
    std::array<Cell, Cells::Count> cells; // in the order of Cells::All
    QStringList screen;
    QString said; // what the step that led here told a screen reader

    bool running = false;   // a run is under way
    bool asking = false;    // the prompt for N is open
    bool automatic = false; // the lesson steps by itself, one step a second

    bool operator==(const LessonState &other) const
    {
        return n == other.n && a == other.a && s == other.s && nextStep == other.nextStep &&
               markedLine == other.markedLine && blueLines == other.blueLines &&
               cells == other.cells && screen == other.screen && said == other.said &&
               running == other.running && asking == other.asking && automatic == other.automatic;
    }
    bool operator!=(const LessonState &other) const { return !(*this == other); }
};

// What a pupil sees change, as the window tells those who follow the lesson from elsewhere.
enum class LessonChange {
    Step,   // a step has ended; step 0 begins a new run
    Back,   // the lesson went back a step
    Asking, // the prompt for N has opened
    Mode,   // automatic stepping was switched on or off: the same step, its mode changed
    Ended,  // the run has ended
};

// The states a run has passed through, the latest last, for going back a step. Every step of a
// run is recorded once it has ended; going back leaves the latest and shows the one before.
class StepHistory
{
public:
    void clear() { States.clear(); }
    void record(const LessonState &state) { States.append(state); }
    // The latest state, as it is shown now (after a change of mode, or once it is shown again).
    void replaceLatest(const LessonState &state)
    {
        if (!States.isEmpty())
            States.last() = state;
    }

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
