// Quitting while the prompt for N is open ends the program: the prompt holds no event loop of its
// own that could keep it going or ask again.
#include "testform.h"

class QuitTest : public QObject
{
    Q_OBJECT

private slots:
    void quitWhileThePromptIsOpen();
};

void QuitTest::quitWhileThePromptIsOpen()
{
    TestForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // What the desktop session does at logout, through the program's signal handler.
    PromptDriver driver;
    driver.custom([](QDialog *) { QCoreApplication::quit(); });
    driver.Fallback = [] { return PromptDriver::Answer{PromptDriver::Answer::Escape, {}}; };
    QTimer::singleShot(0, &form, [&form] {
        form.button("bbStart")->click();
        form.button("bbNext")->click();
    });
    bool timedOut = false;
    QTimer::singleShot(10000, &form, [&timedOut] {
        timedOut = true;
        QCoreApplication::exit(1);
    });

    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!timedOut);
    QCOMPARE(driver.seen.size(), 1);
    QCOMPARE(form.NextStep, 1);
    QVERIFY(!form.Timer1->isActive());
}

QTEST_MAIN(QuitTest)
#include "tst_quit.moc"
