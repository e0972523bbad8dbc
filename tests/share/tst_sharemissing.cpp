// Without the share's module the lesson runs as ever, and F4 shows, in the share window's place and
// with its title, a window saying that sharing is not installed. This test links no share, and
// nothing lies where the loader looks for the module's file.
#include "lessonshare.h"
#include "shareloader.h"
#include "testform.h"

#include <QFileInfo>
#include <QLabel>
#include <QPluginLoader>

namespace
{
// The visible top-level windows titled as the share's.
QList<QWidget *> ShareTitled()
{
    QList<QWidget *> found;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == QStringLiteral("Урок для класса"))
            found << widget;
    return found;
}
} // namespace

class ShareMissingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(QPluginLoader::staticInstances().isEmpty());
        const QStringList candidates = ShareLoader::Candidates();
        QCOMPARE(candidates.size(), 2);
        for (const QString &file : candidates)
            QVERIFY2(!QFileInfo::exists(file), qPrintable(file + QStringLiteral(" exists")));
    }
    void f4SaysSharingIsNotInstalled();
    void lessonRunsWithTheNoticeOpen();
};

void ShareMissingTest::f4SaysSharingIsNotInstalled()
{
    std::unique_ptr<TestForm> form(showForm());
    QVERIFY(form && form->activate());
    QVERIFY(ShareTitled().isEmpty());
    QTest::keyClick(form.get(), Qt::Key_F4);
    QVERIFY(!form->Share);
    const QList<QWidget *> shown = ShareTitled();
    QCOMPARE(shown.size(), 1);
    QWidget *notice = shown.first();
    QVERIFY(notice != form.get());
    const auto *reason = notice->findChild<QLabel *>(QStringLiteral("ShareNotInstalledReason"));
    QVERIFY(reason);
    const QString file = QFileInfo(ShareLoader::Candidates().first()).fileName();
    QVERIFY2(reason->text().startsWith(
                 QStringLiteral("Урок для класса не установлен: нет модуля %1").arg(file)),
             qPrintable(reason->text()));
    for (const QString &where : ShareLoader::Candidates())
        QVERIFY2(reason->text().contains(where), qPrintable(reason->text()));

    // F4 again in the lesson's window takes it away, as it stops a share; F4 brings it back, and
    // F4 in the notice itself takes it away too.
    QTest::keyClick(form.get(), Qt::Key_F4);
    QVERIFY(ShareTitled().isEmpty());
    QTest::keyClick(form.get(), Qt::Key_F4);
    QCOMPARE(ShareTitled(), QList<QWidget *>{notice}); // the same window, not another
    QTest::keyClick(notice, Qt::Key_F4);
    QVERIFY(ShareTitled().isEmpty());
    QVERIFY(!form->Share);
    // --share asks the same way.
    form->StartSharing(LessonShare::DefaultPort);
    QCOMPARE(ShareTitled(), QList<QWidget *>{notice});
}

// A whole run of a random N by hand, with the notice open: the lesson is unchanged.
void ShareMissingTest::lessonRunsWithTheNoticeOpen()
{
    QRandomGenerator random(TestSeed("tst_sharemissing lessonRunsWithTheNoticeOpen"));
    const qint32 n = qint32(random.bounded(1, 1000000));
    int sum = 0;
    for (qint32 rest = n; rest > 0; rest /= 10)
        sum += rest % 10;

    std::unique_ptr<TestForm> form(showForm());
    QVERIFY(form && form->activate());
    QTest::keyClick(form.get(), Qt::Key_F4);
    QCOMPARE(ShareTitled().size(), 1);
    QVERIFY(form->activate());
    PromptDriver prompt;
    prompt.type(QString::number(n));
    form->button(QStringLiteral("bbStart"))->click();
    for (int step = 0; step < 100 && form->NextStep != 0; ++step)
        form->next();
    QCOMPARE(form->NextStep, 0);
    QCOMPARE(form->x_s, sum);
    QVERIFY2(form->screenLines().contains(QStringLiteral("Сумма цифр = %1").arg(sum)),
             qPrintable(form->screenLines().join(u'|')));
    QCOMPARE(ShareTitled().size(), 1);
}

QTEST_MAIN(ShareMissingTest)
#include "tst_sharemissing.moc"
