// The lesson against the real program. The listing on the window's second tab is compiled with
// Free Pascal and stepped line by line in gdb; for every input the lesson must mark the lines the
// program runs, show in its cells the values the program's variables hold once each line has run,
// and show on its screen what the program prints on a console.
#include "testform.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cmath>

namespace
{
const QString Prompt = QStringLiteral("Введите N: ");

// Where the program stopped before running a line, and its variables n, a and s at that moment.
struct Stop {
    int line;
    qint64 n, a, s;
};

struct Trace {
    QList<Stop> stops;
    QStringList console; // the output, with the typed line echoed as a terminal shows it
};

// The lesson's table of inputs, then a sample spread over every digit count and both signs.
QStringList Inputs(quint32 seed)
{
    QStringList inputs = {"0",    "-5",          "7",          "42",         "123",
                          " 908", "+1000000000", "1999999999", "2147483647", "-2147483648"};
    QRandomGenerator random(seed);
    for (int digits = 1; digits <= 10; ++digits) {
        const qint64 low = digits == 1 ? 1 : qint64(std::pow(10, digits - 1));
        const qint64 high = qMin<qint64>(qint64(std::pow(10, digits)) - 1, 2147483647);
        for (int i = 0; i < 10; ++i) {
            const qint64 value = low + qint64(random.bounded(quint64(high - low + 1)));
            inputs << QString::number(value) << QString::number(-value);
        }
    }
    return inputs;
}

// What the lesson shows after a step: the marked line and the three cells.
struct Seen {
    int line;
    QString n, a, s;
};

Seen Look(const TestForm &form)
{
    return {form.markedLine(), form.caption("z_n"), form.caption("z_a"), form.caption("z_s")};
}

// Empty when the lesson after its step i shows what the program does: the line it runs, then the
// values that line leaves behind (the program's next stop holds them); else where the two part.
QString Disagreement(const Seen &seen, int i, const Trace &trace)
{
    const int executed = i < trace.stops.size() ? trace.stops[i].line : -1;
    if (seen.line != executed)
        return QStringLiteral("step %1: the lesson marks line %2, the program runs line %3 (-1: "
                              "none)")
            .arg(i)
            .arg(seen.line)
            .arg(executed);
    if (i + 1 >= trace.stops.size())
        return {};
    const Stop &after = trace.stops[i + 1];
    const char *const names[] = {"n", "a", "s"};
    const QString shown[] = {seen.n, seen.a, seen.s};
    const qint64 held[] = {after.n, after.a, after.s};
    for (int c = 0; c < 3; ++c) {
        if (shown[c] == QLatin1String("?!") || shown[c] == QString::number(held[c]))
            continue;
        return QStringLiteral("step %1 (line %2): the cell %3 shows %4, the program's %3 is %5 "
                              "after that line")
            .arg(i)
            .arg(seen.line)
            .arg(QLatin1String(names[c]), shown[c])
            .arg(held[c]);
    }
    return {};
}

QString Run(const QString &program, const QStringList &arguments, const QString &folder,
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QStringLiteral("%1 failed: %2").arg(program, QString::fromUtf8(process.readAll()));
    return {};
}
} // namespace

class PascalTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void agreesWithFreePascal_data();
    void agreesWithFreePascal();
    void walksBackAndForth();
    void cleanupTestCase() { delete form; }

private:
    TestForm *form = nullptr;
    QStringList inputs;
    QList<Trace> traces;
};

void PascalTest::initTestCase()
{
    form = showForm();
    QVERIFY(form);

    inputs = Inputs(TestSeed("tst_pascal"));

    // The program exactly as the pupil copies it from the second tab.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString source = work.filePath(QStringLiteral("lab.pas"));
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(form->control<QPlainTextEdit>(QStringLiteral("Memo1"))->toPlainText().toUtf8() +
                   '\n');
    }
    // Delphi mode: there `integer` has 32 bits, as in the lesson (16 in Free Pascal's own mode).
    QString failed = Run(qEnvironmentVariable("FPC", QStringLiteral("fpc")),
                         {"-Mdelphi", "-g", "-gl", "-olab", source}, work.path());
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    const QString folder = work.filePath(QStringLiteral("inputs"));
    QVERIFY(QDir().mkpath(folder));
    for (int k = 0; k < inputs.size(); ++k) {
        QFile file(folder + u'/' + QString::number(k));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(inputs[k].toUtf8() + '\n');
    }

    // One gdb for all inputs.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TRACE_INPUTS"), folder);
    environment.insert(QStringLiteral("TRACE_OUTPUT"), work.filePath(QStringLiteral("trace")));
    failed = Run(qEnvironmentVariable("GDB", QStringLiteral("gdb")),
                 {"-nx", "-q", "-batch", "-x", QStringLiteral(PASCAL_TRACE_SCRIPT), "./lab"},
                 work.path(), environment);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    QFile traceFile(work.filePath(QStringLiteral("trace")));
    QVERIFY(traceFile.open(QIODevice::ReadOnly));
    while (!traceFile.atEnd()) {
        const QJsonObject record = QJsonDocument::fromJson(traceFile.readLine()).object();
        const int k = record.value("input").toInt();
        QCOMPARE(k, traces.size());
        QVERIFY2(
            record.value("exit").toInt(-1) == 0,
            qPrintable(QStringLiteral("the program did not end normally for '%1'").arg(inputs[k])));
        Trace trace;
        for (const QJsonValue stop : record.value("stops").toArray()) {
            const QJsonArray s = stop.toArray();
            trace.stops.append({s[0].toInt(), qint64(s[1].toDouble()), qint64(s[2].toDouble()),
                                qint64(s[3].toDouble())});
        }
        QFile out(folder + u'/' + QString::number(k) + QStringLiteral(".out"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        QString printed = QString::fromUtf8(out.readAll());
        QVERIFY2(printed.startsWith(Prompt), qPrintable(printed));
        printed.insert(Prompt.size(), inputs[k] + u'\n'); // what a terminal echoes
        trace.console = printed.split(u'\n', Qt::SkipEmptyParts);
        traces.append(trace);
    }
    QCOMPARE(traces.size(), inputs.size());
}

void PascalTest::agreesWithFreePascal_data()
{
    QTest::addColumn<int>("k");
    for (int k = 0; k < inputs.size(); ++k)
        QTest::addRow("%d: '%s'", k, qPrintable(inputs[k])) << k;
}

void PascalTest::agreesWithFreePascal()
{
    QFETCH(int, k);
    const QString typed = inputs[k];
    const Trace &trace = traces[k];

    // The lesson, run by hand: after each step, the marked line and what the cells show.
    QList<Seen> seen;
    PromptDriver driver;
    driver.type(typed);
    form->button("bbStart")->click();
    seen.append(Look(*form));
    while (form->button("bbNext")->isEnabled() && seen.size() < 100) {
        form->next();
        seen.append(Look(*form));
    }
    // The lesson's end of run stands for the program's last line, "end.".
    QCOMPARE(seen.last().line, 0);
    seen.last().line = 15;
    QCOMPARE(seen.size(), trace.stops.size());

    // Step by step, so that a failure names the first place where the two part.
    for (int i = 0; i < seen.size(); ++i) {
        const QString parted = Disagreement(seen[i], i, trace);
        QVERIFY2(parted.isEmpty(), qPrintable(parted));
    }

    QStringList screen = form->screenLines();
    QCOMPARE(screen.takeLast(), QStringLiteral("Программа закончена..."));
    QCOMPARE(screen, trace.console);
}

// Random steps forward and back (PageUp) through runs: wherever the walk is, the lesson shows a
// state the program passes through, the one of the step it has reached.
void PascalTest::walksBackAndForth()
{
    QRandomGenerator random(TestSeed("tst_pascal walksBackAndForth"));
    QVERIFY(form->activate());
    for (int k = 0; k < inputs.size(); k += 5) {
        const Trace &trace = traces[k];
        PromptDriver driver; // asked again whenever the walk goes forward from line 5
        driver.Fallback = [&] {
            return PromptDriver::Answer{PromptDriver::Answer::Type, inputs[k]};
        };
        form->button("bbStart")->click();
        int at = 0;                                   // the step whose state the lesson shows
        const int last = int(trace.stops.size()) - 2; // the last step before the run ends
        for (int move = 0; move < 60; ++move) {
            if (at > 0 && (at == last || random.bounded(3) == 0)) {
                QVERIFY(form->activate());
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
                --at;
            } else {
                form->next();
                ++at;
            }
            const QString parted = Disagreement(Look(*form), at, trace);
            QVERIFY2(parted.isEmpty(),
                     qPrintable(
                         QStringLiteral("'%1', move %2: %3").arg(inputs[k]).arg(move).arg(parted)));
        }
        form->button("bbStop")->click();
    }
}

QTEST_MAIN(PascalTest)
#include "tst_pascal.moc"
