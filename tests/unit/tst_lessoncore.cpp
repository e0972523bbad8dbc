// What runs the lesson without a window: the history of a run's states and the command line.
#include "lessonstate.h"
#include "shareoption.h"

#include <QTest>

class LessonCoreTest : public QObject
{
    Q_OBJECT

private slots:
    void historyNeverGoesBehindTheFirstStep();
    void commandLine_data();
    void commandLine();
};

void LessonCoreTest::historyNeverGoesBehindTheFirstStep()
{
    StepHistory history;
    // The step gone back to, -1 for none: a faulty history fails a line here, not the whole run.
    const auto back = [&history] {
        const LessonState *state = history.back();
        return state ? state->nextStep : -1;
    };
    QVERIFY(!history.canGoBack());
    QCOMPARE(back(), -1);
    for (int step : {0, 1, 2}) {
        LessonState state;
        state.nextStep = step;
        history.record(state);
    }
    QCOMPARE(back(), 1);
    QCOMPARE(back(), 0);
    QCOMPARE(back(), -1);
    QCOMPARE(history.size(), 1);
    // The latest state is replaced as it is shown again (after a change of mode).
    history.record({});
    LessonState paused;
    paused.nextStep = 30;
    history.replaceLatest(paused);
    QCOMPARE(history.size(), 2);
    QCOMPARE(history.states().last(), paused);
    QCOMPARE(back(), 0);
    history.clear();
    QVERIFY(!history.canGoBack());
    history.replaceLatest(paused); // nothing to replace: still nothing
    QCOMPARE(history.size(), 0);
}

void LessonCoreTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("share");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("error");
    QTest::newRow("nothing") << QStringList{} << false << 0 << false;
    QTest::newRow("share") << QStringList{QStringLiteral("--share")} << true << 0 << false;
    QTest::newRow("port") << QStringList{QStringLiteral("--share=8080")} << true << 8080 << false;
    QTest::newRow("highest") << QStringList{QStringLiteral("--share=65535")} << true << 65535
                             << false;
    for (const char *bad : {"--share=0", "--share=65536", "--share=", "--share=80a", "--share=-1",
                            "--shared", "share", "-s"})
        QTest::newRow(bad) << QStringList{QLatin1String(bad)} << false << 0 << true;
}

void LessonCoreTest::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, share);
    QFETCH(int, port);
    QFETCH(bool, error);
    const CommandLine line =
        ReadCommandLine(QStringList{QStringLiteral("digit-sum-lesson")} + arguments);
    QCOMPARE(!line.error.isEmpty(), error);
    if (!error) {
        QCOMPARE(line.share, share);
        QCOMPARE(int(line.port), port);
    }
}

QTEST_GUILESS_MAIN(LessonCoreTest)
#include "tst_lessoncore.moc"
