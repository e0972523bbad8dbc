/*
 * Builds the feed's messages as JSON text, mostly by joining bytes. State() turns one moment of
 * the lesson into a complete object, which Run() and Step() later insert unchanged, so it is
 * encoded once however many messages carry it. Each message starts with Header(), which leaves its
 * object open for the caller to add fields and close.
 */
#include "feed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace
{
// Step leaves the switch by break and takes the return at the end, as would a value outside the
// listed cases.
const char *ChangeName(LessonChange change)
{
    switch (change) {
    case LessonChange::Step:
        break;
    case LessonChange::Back:
        return "back";
    case LessonChange::Asking:
        return "asking";
    case LessonChange::Mode:
        return "mode";
    case LessonChange::Ended:
        return "ended";
    }
    return "step";
}

// Gives an unclosed object, such as {"version":1,"type":"alive", so each further field must bring
// its own leading comma and the caller the final brace.
QByteArray Header(const char *type)
{
    return QByteArrayLiteral("{\"version\":") + QByteArray::number(Feed::Version) +
           QByteArrayLiteral(",\"type\":\"") + type + '"';
}
} // namespace

QByteArray Feed::State(const LessonState &state)
{
    QJsonArray blue;
    // Counting upwards puts the lines in rising order: 7 and 3 become [3,7]. Lines outside 0 to
    // 255 are left out.
    for (int line = 0; line < 256; ++line)
        if (state.blueLines.contains(line))
            blue.append(line);
    QJsonArray cells;
    // Names are paired with values by index alone, so state.cells must follow the order of
    // Cells::All and be no longer than it.
    for (std::size_t i = 0; i < state.cells.size(); ++i)
        cells.append(QJsonObject{{QStringLiteral("name"), QLatin1String(Cells::All[i].name)},
                                 {QStringLiteral("shown"), state.cells[i].shown},
                                 {QStringLiteral("state"), state.cells[i].state}});
    const QJsonObject object{{QStringLiteral("line"), state.markedLine},
                             {QStringLiteral("blue"), blue},
                             {QStringLiteral("cells"), cells},
                             {QStringLiteral("screen"), QJsonArray::fromStringList(state.screen)},
                             {QStringLiteral("said"), state.said},
                             {QStringLiteral("running"), state.running},
                             {QStringLiteral("asking"), state.asking},
                             {QStringLiteral("automatic"), state.automatic}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray Feed::Lesson(const QStringList &code)
{
    QStringList cells;
    for (const Cells::Cell &cell : Cells::All)
        cells << QLatin1String(cell.name);
    // The lists go through QJsonDocument so that quotes and backslashes in the program's text are
    // escaped; joined by hand they would break the message.
    return Header("lesson") + QByteArrayLiteral(",\"code\":") +
           QJsonDocument(QJsonArray::fromStringList(code)).toJson(QJsonDocument::Compact) +
           QByteArrayLiteral(",\"cells\":") +
           QJsonDocument(QJsonArray::fromStringList(cells)).toJson(QJsonDocument::Compact) + '}';
}

// The states are JSON already: joined as they are, not parsed again for every follower.
QByteArray Feed::Run(int run, const QList<QByteArray> &states)
{
    QByteArray message = Header("run") + QByteArrayLiteral(",\"run\":") + QByteArray::number(run) +
                         QByteArrayLiteral(",\"states\":[");
    for (qsizetype i = 0; i < states.size(); ++i) {
        // A comma goes before every state but the first; an empty run gives "states":[].
        if (i)
            message += ',';
        message += states[i];
    }
    return message + "]}";
}

QByteArray Feed::Step(int run, int step, const QByteArray &state, LessonChange change)
{
    // state must be a whole JSON value, as State() returns: it is inserted unchecked, and empty
    // bytes would leave the message unreadable.
    return Header("state") + QByteArrayLiteral(",\"run\":") + QByteArray::number(run) +
           QByteArrayLiteral(",\"step\":") + QByteArray::number(step) +
           QByteArrayLiteral(",\"change\":\"") + ChangeName(change) + '"' +
           QByteArrayLiteral(",\"state\":") + state + '}';
}

QByteArray Feed::Alive()
{
    return Header("alive") + '}';
}

QByteArray Feed::Full(Refusal why)
{
    return Header("full") + QByteArrayLiteral(",\"why\":\"") +
           (why == Refusal::Device ? "device" : "class") + "\"}";
}

QByteArray Feed::Stopped()
{
    return Header("stopped") + '}';
}
