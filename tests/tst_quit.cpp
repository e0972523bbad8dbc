// Quitting while the prompt for N is open ends the program instead of asking again for ever.
// Its own executable: once the application has been told to quit, it stays quitting.
#include "testform.h"

class QuitTest : public QObject
{
    Q_OBJECT

private slots:
    void quitWhileThePromptIsOpen();
    void promptAfterQuitDoesNotSpin();
};

void QuitTest::quitWhileThePromptIsOpen()
{
    TestForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // What the desktop session does at logout, and what QApplication::quit() does.
    PromptDriver driver;
    driver.custom([](QDialog *) {
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
    });
    driver.Fallback = [] { return PromptDriver::Answer{PromptDriver::Answer::Escape, {}}; };

    form.button("bbStart")->click();
    form.button("bbNext")->click(); // returns only once step 1 has given up
    QCOMPARE(driver.seen.size(), 1);
    QVERIFY(!openPrompt());
    QVERIFY(!form.isVisible());
    QCOMPARE(form.NextStep, 1);
    QVERIFY(!form.InStep);
    QVERIFY(!form.Timer1->isActive());
}

void QuitTest::promptAfterQuitDoesNotSpin()
{
    // Once told to quit, the application stays quitting: a prompt would close at once, without
    // an answer. Told here too, so that this test stands alone.
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
    TestForm form;
    form.show();
    PromptDriver driver;
    form.button("bbAuto")->click();
    QMetaObject::invokeMethod(form.Timer1, "timeout");
    QCOMPARE(form.NextStep, 1);
    QVERIFY(!form.Timer1->isActive());
    QVERIFY(!openPrompt());
}

QTEST_MAIN(QuitTest)
#include "tst_quit.moc"
