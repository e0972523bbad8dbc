// Back a step (PageUp, a presenter remote's "previous", or Shift+F8): the lesson shows again
// exactly what it showed before the latest step, and going forward again repeats the run.
#include "lessonstate.h"
#include "testform.h"

#include <QAccessible>

class StepBackTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        form = showForm();
        QVERIFY(form);
        QVERIFY(form->activate());
    }
    void cleanup() { delete form; }

    void backAndForthFromEveryStep_data();
    void backAndForthFromEveryStep();
    void nothingToGoBackTo();
    void backPausesAutomaticStepping();

private:
    // The key as a pupil presses it: to whatever has the focus in the window, once it is active.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QVERIFY(form->activate());
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    void back() { press(Qt::Key_PageUp); }
    QString said() const
    {
        QWidget *element = form->LastAnnouncement();
        return element ? QAccessible::queryAccessibleInterface(element)->text(QAccessible::Name)
                       : QString();
    }

    TestForm *form = nullptr;
};

void StepBackTest::backAndForthFromEveryStep_data()
{
    QTest::addColumn<QString>("typed");
    for (const char *typed : {"42", "7", "0", "-5", "2147483647"})
        QTest::newRow(typed) << QString::fromLatin1(typed);
}

void StepBackTest::backAndForthFromEveryStep()
{
    QFETCH(QString, typed);
    PromptDriver driver;
    driver.type(typed);

    // The first pass: what the pupil sees, and hears, after each step up to the end of the program.
    QStringList views, words;
    form->button("bbStart")->click();
    views << lessonView(*form);
    words << said();
    while (form->NextStep != 70) {
        form->next();
        views << lessonView(*form);
        words << said();
    }
    QVERIFY(driver.done());

    // From every step: back shows the step before and says it, forward shows the step again.
    for (int i = int(views.size()) - 1; i >= 1; --i) {
        back();
        QCOMPARE(lessonView(*form), views[i - 1]);
        QCOMPARE(said(), QStringLiteral("Назад. ") + words[i - 1]);
        if (i == 1) // from line 5 the prompt asks again, offering the number given
            driver.type(typed);
        form->next();
        QCOMPARE(lessonView(*form), views[i]);
        back();
        QCOMPARE(lessonView(*form), views[i - 1]);
    }
    // Now at the first step, line 5: back does nothing.
    const QString first = lessonView(*form);
    press(Qt::Key_F8, Qt::ShiftModifier);
    QCOMPARE(lessonView(*form), first);

    // And all the way forward again: the same states, the prompt asked once more with the number
    // given, and never again after line 6.
    const qsizetype prompts = driver.seen.size();
    driver.type(typed);
    for (int i = 1; i < views.size(); ++i) {
        form->next();
        QCOMPARE(lessonView(*form), views[i]);
    }
    QCOMPARE(driver.seen.size(), prompts + 1);
    QCOMPARE(driver.seen.last().prefilled, typed);
    QVERIFY(driver.seen.last().allSelected);
    form->next();
    QCOMPARE(form->NextStep, 0);
    QCOMPARE(enabledButtons(*form), QStringLiteral("S--A-"));
}

void StepBackTest::nothingToGoBackTo()
{
    // No run yet, the first step, the prompt open, and after a run: nothing changes.
    const auto unchanged = [this](const char *where) {
        const QString before = lessonView(*form);
        back();
        QVERIFY2(said() == QStringLiteral("Назад некуда"), where);
        press(Qt::Key_F6); // something else said in between
        QVERIFY2(said() != QStringLiteral("Назад некуда"), where);
        press(Qt::Key_F8, Qt::ShiftModifier);
        QVERIFY2(said() == QStringLiteral("Назад некуда"), where);
        QVERIFY2(lessonView(*form) == before, where);
    };
    unchanged("no run");
    form->button("bbStart")->click();
    unchanged("line 5");

    PromptDriver driver;
    driver.custom([&](QDialog *dialog) {
        const QString before = lessonView(*form);
        QTest::keyClick(dialog, Qt::Key_PageUp);
        QTest::keyClick(form, Qt::Key_PageUp);
        QCOMPARE(lessonView(*form), before);
        QCOMPARE(form->markedLine(), 6);
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("Value"));
        QTest::keyClicks(edit, QStringLiteral("42"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    form->next();
    QVERIFY(driver.done());
    while (form->button("bbNext")->isEnabled())
        form->next();
    unchanged("after the run");
}

void StepBackTest::backPausesAutomaticStepping()
{
    PromptDriver driver;
    driver.type(QStringLiteral("42"));
    const auto tick = [this] {
        QVERIFY(form->Timer1->isActive());
        QMetaObject::invokeMethod(form->Timer1, "timeout");
        QVERIFY(form->answered());
    };
    form->button("bbAuto")->click();
    QStringList views{lessonView(*form)};
    for (int i = 0; i < 4; ++i) { // lines 6, 7, 8 and 10
        tick();
        views << lessonView(*form);
    }
    QVERIFY(form->Auto);
    back();
    // Paused: the step before as Next would have shown it by hand, the timer off.
    QVERIFY(!form->Auto);
    QVERIFY(!form->Timer1->isActive());
    QCOMPARE(enabledButtons(*form), QStringLiteral("-NT-P"));
    QCOMPARE(form->markedLine(), 8);
    QCOMPARE(lessonView(*form), QString(views[3])
                                    .remove(QStringLiteral("; timer on"))
                                    .replace(QStringLiteral("--T-P"), QStringLiteral("-NT-P")));
    // F9 goes on from there, automatically, to the same next step.
    press(Qt::Key_F9);
    QVERIFY(form->Auto); // a key clicks its button at once
    tick();
    QCOMPARE(lessonView(*form), views[4]);
}

QTEST_MAIN(StepBackTest)
#include "tst_stepback.moc"
