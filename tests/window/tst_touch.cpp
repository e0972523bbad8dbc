// The lesson on a touch board: a tap on a button presses it once, as a click does, however fast
// the taps follow each other; a touch that slides off the button before it lifts presses nothing.
#include "testform.h"

#include <QPointingDevice>
#include <QTabBar>
#include <QTabWidget>

class TouchTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        form = showForm();
        QVERIFY(form && form->activate());
    }
    void cleanup() { delete form; }

    void tapsStepOnce_data();
    void tapsStepOnce();
    void aTouchThatSlidesOffPressesNothing();
    void tapsStartAndStopAutomaticStepping();
    void quickTapsOnTwoTabs();

private:
    // A finger down on the button's centre, then up, gap ms after the previous tap.
    void tap(const char *button, int gap = 0)
    {
        QWidget *target = form->button(QLatin1String(button));
        const QPoint centre = target->mapTo(form, target->rect().center());
        QTest::touchEvent(form, Touchscreen).press(0, centre, form);
        QTest::touchEvent(form, Touchscreen).release(0, centre, form);
        QTest::qWait(gap);
    }

    static QPointingDevice *const Touchscreen;
    TestForm *form = nullptr;
};

QPointingDevice *const TouchTest::Touchscreen = QTest::createTouchDevice();

void TouchTest::tapsStepOnce_data()
{
    QTest::addColumn<int>("gap");
    QTest::newRow("slow taps") << 300;
    QTest::newRow("quick taps") << 40;
    QTest::newRow("taps at once") << 0;
}

// A run with N = 907 by taps alone: each tap on Next is one step, down to the program's end.
void TouchTest::tapsStepOnce()
{
    QFETCH(int, gap);
    PromptDriver prompt;
    prompt.type(QStringLiteral("907"));
    tap("bbStart", gap);
    QCOMPARE(form->markedLine(), 5);
    tap("bbNext"); // the prompt opens
    QVERIFY(form->answered());
    QVERIFY(form->activate());
    QCOMPARE(form->markedLine(), 6);
    // Line 7, then three times round the loop (8, 10, 11, 12), the last test of n, line 14, end.
    const int lines[] = {7, 8, 10, 11, 12, 8, 10, 11, 12, 8, 10, 11, 12, 8, 14, 0};
    for (int line : lines) {
        tap("bbNext", gap);
        QCOMPARE(form->markedLine(), line);
    }
    QCOMPARE(form->screenLines(),
             (QStringList{QStringLiteral("Введите N: 907"), QStringLiteral("Сумма цифр = 16"),
                          QStringLiteral("Программа закончена...")}));
}

void TouchTest::aTouchThatSlidesOffPressesNothing()
{
    tap("bbStart");
    const QString before = lessonView(*form);
    QWidget *next = form->button(QStringLiteral("bbNext"));
    const QPoint centre = next->mapTo(form, next->rect().center());
    const QPoint away = form->control(QStringLiteral("z_n"))->mapTo(form, QPoint(5, 5));
    QTest::touchEvent(form, Touchscreen).press(0, centre, form);
    QTest::touchEvent(form, Touchscreen).move(0, away, form);
    QTest::touchEvent(form, Touchscreen).release(0, away, form);
    QTest::qWait(300);
    QCOMPARE(lessonView(*form), before);
}

void TouchTest::tapsStartAndStopAutomaticStepping()
{
    tap("bbAuto");
    QVERIFY(form->Auto && form->Timer1->isActive());
    QCOMPARE(form->markedLine(), 5);
    tap("bbPauseAuto");
    QVERIFY(!form->Auto && !form->Timer1->isActive());
    tap("bbStop");
    QCOMPARE(form->markedLine(), 0);
    QCOMPARE(enabledButtons(*form), QStringLiteral("S--A-"));
}

// A pupil who taps one tab and then, at once, the other (as quickly as a double click) gets the
// second: Qt takes the second tap for a double click, which a tab bar must still answer.
void TouchTest::quickTapsOnTwoTabs()
{
    auto *pages = form->control<QTabWidget>(QStringLiteral("PageControl1"));
    QTabBar *bar = pages->tabBar();
    const auto tapTab = [&](int index) {
        const QPoint centre = bar->mapTo(form, bar->tabRect(index).center());
        QTest::touchEvent(form, Touchscreen).press(0, centre, form);
        QTest::touchEvent(form, Touchscreen).release(0, centre, form);
        QTest::qWait(50);
    };
    tapTab(1);
    QCOMPARE(pages->currentIndex(), 1);
    tapTab(0);
    QCOMPARE(pages->currentIndex(), 0);
    tapTab(1);
    QCOMPARE(pages->currentIndex(), 1);
}

QTEST_MAIN(TouchTest)
#include "tst_touch.moc"
