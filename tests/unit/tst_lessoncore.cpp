// What runs the lesson without a window: the history of a run's states and the command line.
#include "lessonstate.h"
#include "lineset.h"
#include "runmodes.h"
#include "shareoption.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class LessonCoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lineSet();
    void modeTable();
    void historyNeverGoesBehindTheFirstStep();
    void commandLine_data();
    void commandLine();
    void passwordFile_data();
    void passwordFile();

private:
    // A file in the test's folder with its text and mode.
    QString Make(const QString &name, const QByteArray &text, int mode);
    QTemporaryDir Folder;
};

// Line numbers from 0 to 255; anything else is never a member, and is not stored either.
void LessonCoreTest::lineSet()
{
    const LineSet loop{8, 9, 10, 11, 12, 13};
    for (int line = -1; line <= 257; ++line)
        QCOMPARE(loop.contains(line), line >= 8 && line <= 13);
    LineSet edges{-1, 0, 255, 256, 1000};
    QVERIFY(edges.contains(0) && edges.contains(255));
    QVERIFY(!edges.contains(-1) && !edges.contains(256) && !edges.contains(1000));
    edges.insert(300);
    edges.insert(-5);
    QCOMPARE(edges, (LineSet{0, 255}));
    QVERIFY(LineSet{} != loop);
    LineSet built;
    for (int line = 8; line <= 13; ++line)
        built.insert(line);
    QCOMPARE(built, loop);
}

// What a pupil can press in each mode: a run is started only when none is under way, stepped by
// hand only in manual mode, and F9 (Auto's and Pause's key) never belongs to two buttons at once.
void LessonCoreTest::modeTable()
{
    using RunModes::Mode;
    for (const Mode mode : {Mode::Idle, Mode::Manual, Mode::Automatic}) {
        const RunModes::Enabled &row = RunModes::Of(mode);
        const bool running = mode != Mode::Idle;
        QCOMPARE(row.start, !running);
        QCOMPARE(row.autoRun, !running);
        QCOMPARE(row.stop, running);
        QCOMPARE(row.pause, running);
        QCOMPARE(row.next, mode == Mode::Manual);
        QVERIFY(!(row.autoRun && row.pause));
    }
}

void LessonCoreTest::initTestCase()
{
    QVERIFY(Folder.isValid());
    Make(QStringLiteral("good"), "secret\n", 0600);
    Make(QStringLiteral("loose"), "secret\n", 0644);
    Make(QStringLiteral("ca.pem"), "-----BEGIN CERTIFICATE-----\n", 0644);
}

QString LessonCoreTest::Make(const QString &name, const QByteArray &text, int mode)
{
    const QString path = Folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(text);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
    return path;
}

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
    // Through the school's broker (the files in the test's folder: @name).
    const QString via = QStringLiteral("--share-via=wss://teacher@mqtt.school.example/mqtt");
    QTest::newRow("via") << QStringList{via} << true << 0 << false;
    QTest::newRow("via, files") << QStringList{via, QStringLiteral("--password-file=@good"),
                                               QStringLiteral("--ca-file=@ca.pem")}
                                << true << 0 << false;
    QTest::newRow("via and port") << QStringList{via, QStringLiteral("--share=8080")} << true
                                  << 8080 << false;
    for (const char *bad :
         {"--share-via=wss://mqtt.school.example", "--share-via=ws://teacher@host",
          "--share-via=wss://teacher:pw@host", "--share-via=wss://te/acher@host",
          "--share-via=", "--password-file=@good", "--ca-file=@ca.pem"})
        QTest::newRow(bad) << QStringList{QLatin1String(bad)} << false << 0 << true;
    QTest::newRow("loose password file")
        << QStringList{via, QStringLiteral("--password-file=@loose")} << false << 0 << true;
    QTest::newRow("no password file")
        << QStringList{via, QStringLiteral("--password-file=@none")} << false << 0 << true;
    QTest::newRow("no CA file") << QStringList{via, QStringLiteral("--ca-file=@none")} << false << 0
                                << true;
}

void LessonCoreTest::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, share);
    QFETCH(int, port);
    QFETCH(bool, error);
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("=@"), u'=' + Folder.path() + u'/');
    const CommandLine line =
        ReadCommandLine(QStringList{QStringLiteral("digit-sum-lesson")} + arguments);
    QCOMPARE(!line.error.isEmpty(), error);
    if (!error) {
        QCOMPARE(line.share, share);
        QCOMPARE(int(line.port), port);
    }
}

void LessonCoreTest::passwordFile_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("password"); // empty: refused
    QTest::newRow("600") << QByteArray("secret\n") << 0600 << "secret";
    QTest::newRow("400") << QByteArray("secret") << 0400 << "secret";
    QTest::newRow("CR LF, one line") << QByteArray("s e\r\nmore\n") << 0600 << "s e";
    QTest::newRow("utf-8") << QByteArray("пароль\n") << 0600 << "пароль";
    QTest::newRow("group reads") << QByteArray("secret\n") << 0640 << "";
    QTest::newRow("others read") << QByteArray("secret\n") << 0604 << "";
    QTest::newRow("group writes") << QByteArray("secret\n") << 0620 << "";
    QTest::newRow("empty") << QByteArray() << 0600 << "";
    QTest::newRow("empty line") << QByteArray("\nsecret") << 0600 << "";
}

void LessonCoreTest::passwordFile()
{
    QFETCH(QByteArray, text);
    QFETCH(int, mode);
    QFETCH(QString, password);
    const QString path = Make(QString::fromLatin1(QTest::currentDataTag()), text, mode);
    QString read;
    const QString error = ReadPasswordFile(path, &read);
    QCOMPARE(error.isEmpty(), !password.isEmpty());
    QCOMPARE(read, password);
    // Never the password in the reason.
    QVERIFY(!error.contains(QStringLiteral("secret")));
}

QTEST_GUILESS_MAIN(LessonCoreTest)
#include "tst_lessoncore.moc"
