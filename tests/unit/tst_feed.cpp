// The classroom feed's messages, without a window or a network: every field is documented, and
// the cells come from their one table.
#include "feed.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace
{
// Checks the JSON that the Feed functions build, by parsing it back and comparing it with the
// feed's document, the cell table and the state put in. Parse turns a message into an object or
// ends the program, and Names gathers the field names at every depth. FullState supplies the
// sample state the tests share. main must set DocsPath from the command line before the tests run,
// because everyFieldDocumented reads the document from there.
QString DocsPath;

// Ends the whole run on bad JSON, so callers can use the result unchecked. QVERIFY would not do
// here: on failure it returns without a value, which a function returning an object cannot do.
QJsonObject Parse(const QByteArray &message)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qFatal("not a JSON object: %s", message.constData());
    return document.object();
}

// Every name an object holds, its objects' and its arrays' objects' too.
void Names(const QJsonValue &value, QSet<QString> &names)
{
    // An array has no names of its own, and plain values add nothing: {"a": [{"b": 1}, 2]} gives a
    // and b.
    if (value.isArray()) {
        for (const QJsonValue &item : value.toArray())
            Names(item, names);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            names << it.key();
            Names(it.value(), names);
        }
    }
}

// The cells keep their default values; cellsFromTheirTable fills them in itself.
LessonState FullState()
{
    LessonState state;
    state.markedLine = 11;
    state.blueLines = {8, 9, 10, 11, 12, 13};
    state.screen = {QStringLiteral("Введите N: 42")};
    state.said = QStringLiteral("Строка 11: s := s + a. s = 2");
    return state;
}
} // namespace

class FeedTest : public QObject
{
    Q_OBJECT

private slots:
    void everyFieldDocumented();
    void cellsFromTheirTable();
    void changeKinds();
};

// A field added to the feed and not to docs/feed.md fails here, naming it.
void FeedTest::everyFieldDocumented()
{
    QFile file(DocsPath);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(DocsPath));
    const QString docs = QString::fromUtf8(file.readAll());
    QSet<QString> documented;
    // Only lower-case Latin letters between backquotes count as documented, so a field name with a
    // capital, a digit or an underscore would fail the test even if the document had it.
    static const QRegularExpression quoted(QStringLiteral("`([a-z]+)`"));
    for (auto match = quoted.globalMatch(docs); match.hasNext();)
        documented << match.next().captured(1);

    // Already serialised: Run and Step take a state as bytes and put it inside their own message,
    // where Names finds its fields as well.
    const QByteArray state = Feed::State(FullState());
    const QList<QByteArray> messages = {
        Feed::Lesson({QStringLiteral("program lab;")}),
        Feed::Run(1, {state}),
        Feed::Step(1, 0, state, LessonChange::Back),
        Feed::Alive(),
        Feed::Full(Feed::Refusal::Device),
        Feed::Stopped(),
    };
    for (const QByteArray &message : messages) {
        const QJsonObject object = Parse(message);
        QSet<QString> names;
        Names(object, names);
        // The kind of message is a value, not a field name, so it is added by hand. A message
        // without a type adds an empty string, which the pattern above can never have collected,
        // and so fails too.
        names << object.value(QStringLiteral("type")).toString();
        for (const QString &name : std::as_const(names))
            QVERIFY2(documented.contains(name),
                     qPrintable(QStringLiteral("docs/feed.md does not document `%1` (in %2)")
                                    .arg(name, QString::fromUtf8(message.left(60)))));
    }
}

// The lesson names the cells in the order every state gives them: Cells::All's.
void FeedTest::cellsFromTheirTable()
{
    QStringList table;
    for (const Cells::Cell &cell : Cells::All)
        table << QLatin1String(cell.name);
    QStringList named;
    for (const QJsonValue &name : Parse(Feed::Lesson({})).value(QStringLiteral("cells")).toArray())
        named << name.toString();
    QCOMPARE(named, table);

    LessonState state = FullState();
    // Makes neighbouring cells differ, so that a swapped pair is noticed: the text is ten times
    // the index and the state runs through -1, 0, 1. Cell 4, for example, shows "40" with state 0.
    for (std::size_t i = 0; i < Cells::Count; ++i)
        state.cells[i] = {QString::number(i * 10), int(i % 3) - 1};
    const QJsonArray cells = Parse(Feed::State(state)).value(QStringLiteral("cells")).toArray();
    // Checked before the loop, which would not notice extra cells at the end.
    QCOMPARE(cells.size(), qsizetype(Cells::Count));
    for (std::size_t i = 0; i < Cells::Count; ++i) {
        const QJsonObject cell = cells.at(qsizetype(i)).toObject();
        QCOMPARE(cell.value(QStringLiteral("name")).toString(), table.at(qsizetype(i)));
        QCOMPARE(cell.value(QStringLiteral("shown")).toString(), state.cells[i].shown);
        QCOMPARE(cell.value(QStringLiteral("state")).toInt(), state.cells[i].state);
    }
}

// A change travels as its kind; the state itself is the same bytes whatever led to it.
void FeedTest::changeKinds()
{
    const QByteArray state = Feed::State(FullState());
    const struct {
        LessonChange change;
        const char *name;
    } kinds[] = {{LessonChange::Step, "step"},
                 {LessonChange::Back, "back"},
                 {LessonChange::Asking, "asking"},
                 {LessonChange::Mode, "mode"},
                 {LessonChange::Ended, "ended"}};
    QSet<QString> seen;
    for (const auto &[change, name] : kinds) {
        const QJsonObject message = Parse(Feed::Step(2, 5, state, change));
        QCOMPARE(message.value(QStringLiteral("change")).toString(), QLatin1String(name));
        // Compared as parsed objects, so the state must arrive with the same fields and values
        // under each kind of change.
        QCOMPARE(message.value(QStringLiteral("state")).toObject(), Parse(state));
        seen << message.value(QStringLiteral("change")).toString();
    }
    QCOMPARE(seen.size(), 5);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    if (arguments.size() < 2)
        qFatal("usage: tst_feed DOCS/feed.md [QtTest options]");
    // Taken out of the list, because QtTest would read the path as the name of a test to run. The
    // program's name stays first, where qExec expects it.
    DocsPath = arguments.takeAt(1);
    FeedTest test;
    // The result is the number of failed tests, so the program exits with 0 only if none failed.
    return QTest::qExec(&test, arguments);
}

#include "tst_feed.moc"
