#pragma once

#include "lessonstate.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

// The classroom feed: what a follower's page receives, as small JSON messages. Every message has
// "version" and "type"; a page that knows another version says so instead of guessing.
namespace Feed
{
constexpr int Version = 1;

// One moment of the lesson as a JSON object: the marked line, the blue lines, the cells, the
// screen, the words a screen reader was told, whether a run is under way, whether the prompt for
// N is open and whether the lesson steps by itself.
QByteArray State(const LessonState &state);

// The first message a follower gets: the program's text and the cells' names, in order.
QByteArray Lesson(const QStringList &code);
// Then the run so far, the latest state last.
QByteArray Run(int run, const QList<QByteArray> &states);
// Then every change: the state at index step of the run, and what kind of change led to it.
QByteArray Step(int run, int step, const QByteArray &state,
                LessonChange change = LessonChange::Step);
// The run as a follower holds it, which the server and the relay keep to give a follower who joins
// now: the states so far, the latest last. A state at an earlier step (a step back) drops those
// after it; a new run starts again. Returns the step the state was kept at.
struct RunSoFar {
    int run = 0;
    QList<QByteArray> states;
    int show(int newRun, int step, const QByteArray &state)
    {
        if (newRun != run) {
            run = newRun;
            states.clear();
        }
        step = qBound(0, step, int(states.size()));
        states.resize(step);
        states.append(state);
        return step;
    }
    QByteArray message() const { return Run(run, states); }
};

// Every ping interval, so that a page knows its link still works.
QByteArray Alive();
// Why a follower is refused: the class's places are taken, or its device holds its share.
enum class Refusal { Class, Device };
// Sent before closing a follower over a limit.
QByteArray Full(Refusal why);
// Sent to every follower when the teacher stops sharing.
QByteArray Stopped();
} // namespace Feed
