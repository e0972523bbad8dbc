#pragma once

// The run with N = 42 by hand as the classroom feed sends it, read from tests/fixtures/run-42.json
// (recorded from the real program, checked against it by tests/fixtures/run-42.py): the window's
// tests compare each step with it instead of keeping a copy of their own.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#ifndef RUN_42_FIXTURE
#error "RUN_42_FIXTURE names tests/fixtures/run-42.json (set by tests/window/CMakeLists.txt)"
#endif

struct FixtureStep {
    struct Cell {
        QString name, shown;
        int state = 0; // -1 read, 0 normal, 1 changed
    };
    int line = 0;
    QList<int> blue;
    QList<Cell> cells;
    QStringList screen;
    QString said;
    bool running = false;
};

struct FixtureRun {
    int n = 0;                // the number typed into the prompt
    QList<FixtureStep> steps; // step k of the run at k; the prompt's open moment left out
    FixtureStep stopped;      // Stop pressed with step stoppedAfter shown
    int stoppedAfter = 0;
    QString error; // why the file could not be read; empty when it was
};

inline FixtureStep FixtureStepFrom(const QJsonObject &state)
{
    FixtureStep step;
    step.line = state[QStringLiteral("line")].toInt(-1);
    for (const QJsonValue &line : state[QStringLiteral("blue")].toArray())
        step.blue.append(line.toInt());
    for (const QJsonValue &cell : state[QStringLiteral("cells")].toArray())
        step.cells.append({cell[QStringLiteral("name")].toString(),
                           cell[QStringLiteral("shown")].toString(),
                           cell[QStringLiteral("state")].toInt()});
    for (const QJsonValue &line : state[QStringLiteral("screen")].toArray())
        step.screen.append(line.toString());
    step.said = state[QStringLiteral("said")].toString();
    step.running = state[QStringLiteral("running")].toBool();
    return step;
}

inline FixtureRun LoadRun42()
{
    FixtureRun run;
    QFile file(QStringLiteral(RUN_42_FIXTURE));
    if (!file.open(QIODevice::ReadOnly)) {
        run.error = file.fileName() + QStringLiteral(": ") + file.errorString();
        return run;
    }
    QJsonParseError parsed;
    const QJsonObject fixture = QJsonDocument::fromJson(file.readAll(), &parsed).object();
    if (parsed.error != QJsonParseError::NoError) {
        run.error = file.fileName() + QStringLiteral(": ") + parsed.errorString();
        return run;
    }
    run.n = fixture[QStringLiteral("N")].toInt();
    for (const QJsonValue &entry : fixture[QStringLiteral("run")].toArray()) {
        const QJsonObject state = entry[QStringLiteral("state")].toObject();
        if (state[QStringLiteral("asking")].toBool())
            continue;
        if (entry[QStringLiteral("step")].toInt() != run.steps.size()) {
            run.error =
                file.fileName() + QStringLiteral(": the run's steps are not 0, 1, 2, ... in order");
            return run;
        }
        run.steps.append(FixtureStepFrom(state));
    }
    const QJsonObject stopped = fixture[QStringLiteral("stopped")].toObject();
    run.stopped = FixtureStepFrom(stopped[QStringLiteral("state")].toObject());
    run.stoppedAfter = stopped[QStringLiteral("after")].toInt();
    if (run.steps.size() < 2 || run.steps.last().running)
        run.error = file.fileName() + QStringLiteral(": no whole run");
    return run;
}

// A fixture cell as cellView() shows a cell: its caption and colour, as "42 changed".
inline QString FixtureCellView(const FixtureStep::Cell &cell)
{
    return cell.shown + (cell.state > 0   ? QStringLiteral(" changed")
                         : cell.state < 0 ? QStringLiteral(" read")
                                          : QStringLiteral(" normal"));
}
