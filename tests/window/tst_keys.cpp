// Keyboard and presenter-remote control: each key presses its button when that button is enabled.
#include "copykeys.h"
#include "lessonshare.h"
#include "testform.h"

#include "settings.h"
#include <QAccessible>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <tuple>

class KeysTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Settings of this run's own, empty: a zoom saved by an earlier run would change sizes.
        QVERIFY(Settings.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Settings.path());
        LessonSettings::Open().clear();
        form = showForm();
        QVERIFY(form);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
    }
    void cleanup() { delete form; }

    void keys_data();
    void keys();
    void keysDoNothingWhileThePromptIsOpen();
    void keyJustAfterThePromptGoesToTheWindow_data();
    void keyJustAfterThePromptGoesToTheWindow();
    void focusFollowsTheRun();
    void stepBackKeys_data();
    void stepBackKeys();
    void keysInTheOrderPressed_data();
    void keysInTheOrderPressed();
    void tooltipsNameTheKeys();
    void copyCopiesOnlyASelection_data();
    void copyCopiesOnlyASelection();

private:
    void enterMode(const QString &mode);
    QString downButton() const; // the button shown pressed, if any
    QString said() const;       // what a screen reader was told last

    QTemporaryDir Settings;
    TestForm *form = nullptr;
};

void KeysTest::enterMode(const QString &mode)
{
    if (mode == "manual")
        form->button("bbStart")->click();
    else if (mode == "automatic")
        form->button("bbAuto")->click();
}

QString KeysTest::downButton() const
{
    QString down;
    for (QPushButton *button : form->findChildren<QPushButton *>(QRegularExpression("^bb")))
        if (button->isDown())
            down += button->objectName();
    return down;
}

QString KeysTest::said() const
{
    QWidget *element = form->LastAnnouncement();
    return element ? QAccessible::queryAccessibleInterface(element)->text(QAccessible::Name)
                   : QString();
}

void KeysTest::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("pressed"); // the button clicked, or empty for none

    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("F7 idle") << int(Qt::Key_F7) << none << "idle"
                             << "bbStart";
    QTest::newRow("F7 manual") << int(Qt::Key_F7) << none << "manual"
                               << "";
    QTest::newRow("F7 automatic") << int(Qt::Key_F7) << none << "automatic"
                                  << "";
    QTest::newRow("F8 idle") << int(Qt::Key_F8) << none << "idle"
                             << "";
    QTest::newRow("F8 manual") << int(Qt::Key_F8) << none << "manual"
                               << "bbNext";
    QTest::newRow("F8 automatic") << int(Qt::Key_F8) << none << "automatic"
                                  << "";
    QTest::newRow("PageDown idle") << int(Qt::Key_PageDown) << none << "idle"
                                   << "";
    QTest::newRow("PageDown manual") << int(Qt::Key_PageDown) << none << "manual"
                                     << "bbNext";
    QTest::newRow("PageDown automatic") << int(Qt::Key_PageDown) << none << "automatic"
                                        << "";
    QTest::newRow("F9 idle") << int(Qt::Key_F9) << none << "idle"
                             << "bbAuto";
    QTest::newRow("F9 manual") << int(Qt::Key_F9) << none << "manual"
                               << "bbPauseAuto";
    QTest::newRow("F9 automatic") << int(Qt::Key_F9) << none << "automatic"
                                  << "bbPauseAuto";
    QTest::newRow("Ctrl+F2 idle") << int(Qt::Key_F2) << ctrl << "idle"
                                  << "";
    QTest::newRow("Ctrl+F2 manual") << int(Qt::Key_F2) << ctrl << "manual"
                                    << "bbStop";
    QTest::newRow("Ctrl+F2 automatic") << int(Qt::Key_F2) << ctrl << "automatic"
                                       << "bbStop";
    QTest::newRow("F2 alone manual") << int(Qt::Key_F2) << none << "manual"
                                     << "";
}

void KeysTest::keys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, mode);
    QFETCH(QString, pressed);

    PromptDriver driver; // Next in a fresh manual run opens the prompt
    driver.Fallback = [] {
        return PromptDriver::Answer{PromptDriver::Answer::Type, QStringLiteral("1")};
    };
    enterMode(mode);
    QStringList clicked;
    for (QPushButton *button : form->findChildren<QPushButton *>(QRegularExpression("^bb")))
        connect(button, &QPushButton::clicked, this,
                [&clicked, button] { clicked << button->objectName(); });

    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // A key clicks its button at once, and shows it pressed for a moment.
    QCOMPARE(clicked, pressed.isEmpty() ? QStringList() : QStringList{pressed});
    QCOMPARE(downButton(), pressed);
    QTRY_COMPARE(downButton(), QString());
    QCOMPARE(clicked, pressed.isEmpty() ? QStringList() : QStringList{pressed});
}

void KeysTest::keysDoNothingWhileThePromptIsOpen()
{
    form->button("bbStart")->click();
    QStringList clicked;
    for (QPushButton *button : form->findChildren<QPushButton *>(QRegularExpression("^bb")))
        connect(button, &QPushButton::clicked, this,
                [&clicked, button] { clicked << button->objectName(); });

    PromptDriver driver;
    driver.custom([&](QDialog *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>("Value");
        for (Qt::Key key : {Qt::Key_F7, Qt::Key_F8, Qt::Key_PageDown, Qt::Key_F9})
            QTest::keyClick(edit, key);
        QTest::keyClick(edit, Qt::Key_F2, Qt::ControlModifier);
        QCOMPARE(downButton(), QString()); // no key pressed a button, so none will click
        QTest::keyClicks(edit, QStringLiteral("5"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F8);
    QTRY_VERIFY(driver.done());
    QTRY_COMPARE(form->NextStep, 2);
    QCOMPARE(clicked, QStringList{"bbNext"}); // the F8 that opened the prompt, nothing after
    QCOMPARE(form->screenLines(), QStringList{QStringLiteral("Введите N: 5")});
}

// Return, then a key of the window's at once: the key may still be on its way to the prompt when
// the prompt closes (a screen reader holds keys back for a moment). It was meant for the window,
// and does there what it does when the prompt was never open.
void KeysTest::keyJustAfterThePromptGoesToTheWindow_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("mode");   // how the run reached the prompt
    QTest::addColumn<QString>("effect"); // what the key then does in the window

    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("F9 pauses") << int(Qt::Key_F9) << none << "automatic"
                               << "pause";
    QTest::newRow("PageDown steps") << int(Qt::Key_PageDown) << none << "manual"
                                    << "next";
    QTest::newRow("F8 steps") << int(Qt::Key_F8) << none << "manual"
                              << "next";
    QTest::newRow("F6 says where") << int(Qt::Key_F6) << none << "manual"
                                   << "where";
    QTest::newRow("F6 during automatic") << int(Qt::Key_F6) << none << "automatic"
                                         << "where";
    QTest::newRow("Ctrl+Plus zooms in") << int(Qt::Key_Plus) << ctrl << "manual"
                                        << "zoom";
    QTest::newRow("Ctrl+= zooms in") << int(Qt::Key_Equal) << ctrl << "manual"
                                     << "zoom";
    QTest::newRow("keypad Ctrl+Plus zooms in")
        << int(Qt::Key_Plus) << int(Qt::ControlModifier | Qt::KeypadModifier) << "manual"
        << "zoom";
}

void KeysTest::keyJustAfterThePromptGoesToTheWindow()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, mode);
    QFETCH(QString, effect);

    PromptDriver driver;
    driver.custom([&](QDialog *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>("Value");
        QTest::keyClicks(edit, QStringLiteral("5"));
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClick(edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTest::keyClick(edit, Qt::Key_X); // no key of the window's: nothing
    });
    const QSize designed = form->size();
    enterMode(mode);
    QStringList clicked;
    for (QPushButton *button : form->findChildren<QPushButton *>(QRegularExpression("^bb")))
        connect(button, &QPushButton::clicked, this,
                [&clicked, button] { clicked << button->objectName(); });
    if (mode == "automatic")
        QMetaObject::invokeMethod(form->Timer1, "timeout"); // step 1: the prompt
    else
        form->button("bbNext")->click();
    QVERIFY(form->answered());
    QCOMPARE(form->ScreenLine(0), QStringLiteral("Введите N: 5"));

    const auto said = [this] {
        QWidget *element = form->LastAnnouncement();
        return element ? QAccessible::queryAccessibleInterface(element)->text(QAccessible::Name)
                       : QString();
    };
    if (effect == "pause") {
        QTRY_COMPARE(clicked, QStringList{"bbPauseAuto"});
        QVERIFY(!form->Auto);
        QVERIFY(!form->Timer1->isActive());
        QCOMPARE(form->NextStep, 2);
    } else if (effect == "next") {
        QTRY_COMPARE(clicked, (QStringList{"bbNext", "bbNext"})); // the step that asked, then this
        QCOMPARE(form->markedLine(), 7);
        QCOMPARE(form->NextStep, 30);
    } else if (effect == "where") {
        QTRY_COMPARE(said(), QStringLiteral("Строка 6: readln(n). n = 5, a: нет значения, "
                                            "s: нет значения"));
        QCOMPARE(form->NextStep, 2);
    } else if (effect == "zoom") {
        QTRY_COMPARE(form->size(), QSize(1065, 676));
        QCOMPARE(form->NextStep, 2);
        // Back to the design, which the next test's window starts from.
        QVERIFY(form->activate());
        QTest::keyClick(form, Qt::Key_0, Qt::ControlModifier);
        QTRY_COMPARE(form->size(), designed);
    }
    if (effect != "next" && effect != "pause")
        QCOMPARE(clicked, mode == "manual" ? QStringList{"bbNext"} : QStringList{});
    QCOMPARE(form->ScreenLine(0), QStringLiteral("Введите N: 5"));
}

void KeysTest::focusFollowsTheRun()
{
    QCOMPARE(form->focusWidget(), form->button("bbStart"));
    QTest::keyClick(form->button("bbStart"), Qt::Key_Space);
    QCOMPARE(form->NextStep, 1);
    QCOMPARE(form->focusWidget(), form->button("bbNext"));

    // Space on the focused Next goes on stepping, then ends the run.
    PromptDriver driver;
    driver.type(QStringLiteral("0"));
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(form->focusWidget(), Qt::Key_Space);
        QVERIFY(form->answered());
        QVERIFY(form->activate());
    }
    QCOMPARE(form->screenLines().last(), QStringLiteral("Программа закончена..."));
    QCOMPARE(form->focusWidget(), form->button("bbStart"));

    // Even with the focus in the screen, the remote's PageDown steps.
    driver.type(QStringLiteral("3"));
    QTest::keyClick(form->button("bbStart"), Qt::Key_Space);
    QVERIFY(form->activate());
    form->control("mOut")->setFocus();
    QTest::keyClick(form->focusWidget(), Qt::Key_PageDown);
    QTRY_COMPARE(form->NextStep, 2);
    // F9 is a shortcut, which only the active window gets.
    QVERIFY(form->activate());

    // F9 from stepping by hand gives the focus to Pause, as Auto does, and Space pauses again.
    form->button("bbNext")->setFocus();
    QTest::keyClick(form->focusWidget(), Qt::Key_F9);
    QTRY_COMPARE(form->focusWidget(), form->button("bbPauseAuto"));
    QTest::keyClick(form->focusWidget(), Qt::Key_Space);
    QCOMPARE(form->focusWidget(), form->button("bbNext"));
    QVERIFY(!form->Auto);
}

// PageUp (a presenter remote's "previous") and Shift+F8 go back a step only where there is one to
// go back to; during automatic stepping they pause it first.
void KeysTest::stepBackKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("steps");  // taken in that mode before the key
    QTest::addColumn<int>("marked"); // the line marked after the key

    for (const auto &[key, modifiers, name] :
         {std::tuple{Qt::Key_PageUp, Qt::NoModifier, "PageUp"},
          std::tuple{Qt::Key_F8, Qt::ShiftModifier, "Shift+F8"}}) {
        const auto row = [&](const char *situation) -> QTestData & {
            return QTest::addRow("%s %s", name, situation) << int(key) << int(modifiers);
        };
        row("idle") << "idle" << 0 << 0;
        row("manual, first step") << "manual" << 0 << 5;
        row("manual, line 7") << "manual" << 2 << 6;
        row("automatic, first step") << "automatic" << 0 << 5;
        row("automatic, line 7") << "automatic" << 2 << 6;
    }
}

void KeysTest::stepBackKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, mode);
    QFETCH(int, steps);
    QFETCH(int, marked);

    PromptDriver driver;
    if (steps > 0)
        driver.type(QStringLiteral("5"));
    enterMode(mode);
    for (int i = 0; i < steps; ++i) {
        if (mode == "manual")
            form->next();
        else
            QMetaObject::invokeMethod(form->Timer1, "timeout");
        QVERIFY(form->answered());
    }
    const bool wasAuto = form->Auto;
    QVERIFY(form->activate());
    const QString before = lessonView(*form);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(form->markedLine(), marked);
    QVERIFY(!form->Auto); // paused, with or without a step to go back to
    if (steps > 0) {
        QVERIFY2(said().startsWith(QStringLiteral("Назад. ")), qPrintable(said()));
        return;
    }
    // Nothing to go back to: said, and the window as it was (paused, if it was stepping).
    QCOMPARE(said(), QStringLiteral("Назад некуда"));
    QCOMPARE(lessonView(*form),
             !wasAuto ? before
                      : QString(before)
                            .remove(QStringLiteral("; timer on"))
                            .replace(QStringLiteral("--T-P"), QStringLiteral("-NT-P")));
}

// A remote's "next" then "previous" pressed quickly: each key acts on what the key before it left,
// however soon it follows. Forward from line 6 and back stays at line 6; the step after line 14
// ends the program, and there is nothing to go back to then.
void KeysTest::keysInTheOrderPressed_data()
{
    QTest::addColumn<int>("next");
    QTest::addColumn<int>("back");
    QTest::addColumn<int>("backModifiers");
    QTest::addColumn<int>("line");     // the run's marked line when the keys come
    QTest::addColumn<int>("interval"); // milliseconds between the two

    for (const auto &[next, back, backModifiers, name] :
         {std::tuple{Qt::Key_PageDown, Qt::Key_PageUp, Qt::NoModifier, "PageDown, PageUp"},
          std::tuple{Qt::Key_F8, Qt::Key_F8, Qt::ShiftModifier, "F8, Shift+F8"}})
        for (int line : {6, 14})
            for (int interval : {0, 30, 80})
                QTest::addRow("%s at line %d, %d ms", name, line, interval)
                    << int(next) << int(back) << int(backModifiers) << line << interval;
}

void KeysTest::keysInTheOrderPressed()
{
    QFETCH(int, next);
    QFETCH(int, back);
    QFETCH(int, backModifiers);
    QFETCH(int, line);
    QFETCH(int, interval);

    PromptDriver driver; // any prompt after the first fails the test
    driver.type(QStringLiteral("5"));
    form->button("bbStart")->click();
    while (form->markedLine() != line && form->NextStep != 0)
        form->next();
    QCOMPARE(form->markedLine(), line);
    QVERIFY(form->activate());
    const QString before = lessonView(*form);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key(next));
    if (interval > 0)
        QTest::qWait(interval);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(back),
                    Qt::KeyboardModifiers(backModifiers));
    QTest::qWait(250); // long enough for a click that would come late
    if (line == 6) {
        QCOMPARE(lessonView(*form), before);
        QVERIFY2(said().startsWith(QStringLiteral("Назад. Строка 6")), qPrintable(said()));
    } else {
        QCOMPARE(form->screenLines().last(), QStringLiteral("Программа закончена..."));
        QCOMPARE(enabledButtons(*form), QStringLiteral("S--A-"));
        QCOMPARE(form->markedLine(), 0);
        QCOMPARE(said(), QStringLiteral("Назад некуда"));
    }
}

void KeysTest::tooltipsNameTheKeys()
{
    // Next's names the share's key too, where the lesson can be shared.
    const QString next =
        QStringLiteral("(F8, PageDown); шаг назад: Shift+F8, PageUp") +
        (LessonShare::Available ? QStringLiteral("; урок на экранах учеников: F4") : QString());
    const QPair<const char *, QString> expected[] = {
        {"bbStart", "(F7)"}, {"bbNext", next},        {"bbStop", "(Ctrl+F2)"},
        {"bbAuto", "(F9)"},  {"bbPauseAuto", "(F9)"},
    };
    for (const auto &[name, keys] : expected) {
        const QString tip = form->button(name)->toolTip();
        QVERIFY2(tip.endsWith(keys), qPrintable(tip));
    }
}

// Copy and Cut copy what is selected, and where nothing is (a button, the screen with no
// selection) copy nothing: the clipboard keeps what it had, and the lesson says so (a browser
// would otherwise hand its clipboard the text the lesson copied last).
void KeysTest::copyCopiesOnlyASelection_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("select");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("copies");

    const int ctrl = Qt::ControlModifier;
    QTest::newRow("Ctrl+C on Next") << "bbNext" << false << int(Qt::Key_C) << ctrl << false;
    QTest::newRow("Ctrl+X on Next") << "bbNext" << false << int(Qt::Key_X) << ctrl << false;
    QTest::newRow("Ctrl+Insert on Next")
        << "bbNext" << false << int(Qt::Key_Insert) << ctrl << false;
    QTest::newRow("Ctrl+C on the tabs") << "tabs" << false << int(Qt::Key_C) << ctrl << false;
    QTest::newRow("Ctrl+C on the screen, nothing selected")
        << "mOut" << false << int(Qt::Key_C) << ctrl << false;
    QTest::newRow("Ctrl+C on the screen, all selected")
        << "mOut" << true << int(Qt::Key_C) << ctrl << true;
    QTest::newRow("Ctrl+C on the program's text, all selected")
        << "Memo1" << true << int(Qt::Key_C) << ctrl << true;
}

void KeysTest::copyCopiesOnlyASelection()
{
    QFETCH(QString, focus);
    QFETCH(bool, select);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, copies);

    auto *keys = form->findChild<CopyKeys *>();
    QVERIFY(keys);
    QSignalSpy nothing(keys, &CopyKeys::nothingToCopy);
    form->button("bbStart")->click(); // something on the screen
    QCOMPARE(form->ScreenLine(0), QStringLiteral("Введите N: "));

    auto *tabs = form->control<QTabWidget>("PageControl1");
    QWidget *target = focus == "tabs" ? tabs->tabBar() : form->control(focus);
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i)->isAncestorOf(target))
            tabs->setCurrentIndex(i);
    if (select)
        qobject_cast<QPlainTextEdit *>(target)->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("из другой программы"));
    target->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), target);
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(nothing.size(), copies ? 0 : 1);
    const QString expected =
        copies ? qobject_cast<QPlainTextEdit *>(target)->toPlainText().split(u'\n').first()
               : QStringLiteral("из другой программы");
    QCOMPARE(QApplication::clipboard()->text().split(u'\n').first(), expected);
}

QTEST_MAIN(KeysTest)
#include "tst_keys.moc"
