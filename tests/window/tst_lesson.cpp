// The step machine and the run control: whole runs, the typed number, automatic stepping,
// and a random walk checked against a model of the three modes.
#include "cells.h"
#include "colours.h"
#include "run42.h"
#include "testform.h"

#include <QAccessible>
#include <QRandomGenerator>
#include <optional>
#include <tuple>
#include <vector>

namespace
{

// The three states the run control can be in. Every expectation about enabled buttons goes through
// buttonsFor, so a change to the window's button rules is made there and not test by test.
enum class Mode { Idle, Manual, Automatic };

// The typed text is echoed right after this prompt on the same screen line, so tests expect Prompt
// + typed, blanks and sign included.
const QString Prompt = QStringLiteral("Введите N: ");
const QString Finished = QStringLiteral("Программа закончена...");
using namespace Colour;

// The pattern has one place per button in the order Start, Next, Stop, Auto, Pause: a letter where
// the button is enabled, a dash where it is not. Manual gives "-NT-P": Next, Stop and Pause can be
// pressed, Start and Auto cannot.
QString buttonsFor(Mode mode)
{
    switch (mode) {
    case Mode::Idle:
        return QStringLiteral("S--A-");
    case Mode::Manual:
        return QStringLiteral("-NT-P");
    case Mode::Automatic:
        return QStringLiteral("--T-P");
    }
    return {};
}

// Runs one automatic step without waiting out the second, by calling the timer's timeout signal by
// name. The timer must be armed first, since a tick in any other state could not happen in a real
// run. Returns once a prompt opened by the step has been answered. A check that fails here leaves
// only this helper; the calling test goes on.
void tick(TestForm &form)
{
    QVERIFY(form.Timer1->isActive());
    QMetaObject::invokeMethod(form.Timer1, "timeout");
    QVERIFY(form.answered());
}

} // namespace

class LessonTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, so every run starts in a new
    // window with nothing left from the one before.
    void init()
    {
        form = showForm();
        QVERIFY(form);
        // The background of a cell that is not highlighted, read from the window's own palette
        // because it depends on the style; cellView compares against it.
        normal = form->palette().color(QPalette::ToolTipBase);
    }
    void cleanup() { delete form; }

    void roadOfOneRunWith42();
    void spokenRunWith42();
    void wholeRuns_data();
    void wholeRuns();
    void refusedTextAsksAgain();
    void cancelRefillsWithLastConfirmedText();
    void closingThePromptIsCancel_data();
    void closingThePromptIsCancel();
    void automaticStepping();
    void pauseNextNextPause();
    void pauseInManualStartsAutomatic();
    void stopInTheLoop();
    void closingDuringAutomaticStepping();
    void randomWalkAgainstModel();

private:
    // Start, answer the prompt with `typed`, then Next until the run ends. Gives the marked line
    // after each step, and each value the cell A showed as just written.
    struct Run {
        // Begins with the line marked by Start and ends with 0, as no line is marked once the run
        // is over.
        QList<int> marked;
        QStringList a;
    };
    Run runByHand(const QString &typed);

    TestForm *form = nullptr;
    QColor normal;
};

// Replays the recorded run step by step and compares everything shown: marked line, cells, loop
// colour, screen text and buttons. The first recorded step is the one Start performs, the others
// are one Next each.
void LessonTest::roadOfOneRunWith42()
{
    const FixtureRun road = LoadRun42();
    QVERIFY2(road.error.isEmpty(), qPrintable(road.error));

    PromptDriver driver;
    driver.type(QString::number(road.n));
    for (int i = 0; i < int(road.steps.size()); ++i) {
        const FixtureStep &expected = road.steps[i];
        if (i == 0)
            form->button("bbStart")->click();
        else
            form->next();
        const QString at = QStringLiteral("step %1").arg(i);
        QVERIFY2(form->markedLine() == expected.line, qPrintable(at));
        // Checked before the loop, which indexes the recorded cells by Cells::Count. The names are
        // then compared too, so the recording must list its cells in the order of Cells::All.
        QCOMPARE(expected.cells.size(), qsizetype(Cells::Count));
        for (std::size_t c = 0; c < Cells::Count; ++c) {
            QCOMPARE(expected.cells[c].name, QLatin1String(Cells::All[c].name));
            QCOMPARE(cellView(*form, Cells::All[c].panel, normal),
                     FixtureCellView(expected.cells[c]));
        }
        QVERIFY2(loopIsBlue(*form) == !expected.blue.isEmpty(), qPrintable(at));
        QCOMPARE(form->screenLines(), expected.screen);
        // Every step but the last leaves the run in manual mode; the last one ends it, and Start
        // and Auto come back.
        QCOMPARE(enabledButtons(*form),
                 buttonsFor(i + 1 < int(road.steps.size()) ? Mode::Manual : Mode::Idle));
    }
    QCOMPARE(form->NextStep, 0);
    QVERIFY(!form->Timer1->isActive());
}

// What a screen reader is given to say after each step, and after F6.
void LessonTest::spokenRunWith42()
{
    // Elements of no size (nothing on screen changes) that a screen reader speaks as notifications,
    // taken in turn: each keeps its words while the next ones are spoken.
    const QList<QWidget *> elements = form->findChildren<QWidget *>(QStringLiteral("Announcement"));
    QVERIFY(elements.size() >= 3);
    for (QWidget *element : elements) {
        QCOMPARE(QAccessible::queryAccessibleInterface(element)->role(), QAccessible::Notification);
        QCOMPARE(element->size(), QSize(0, 0));
    }
    // Two announcements in a row never share an element: the one before keeps its words.
    QWidget *before = nullptr;
    QString saidBefore;
    bool keptWords = true;
    const auto text = [](QWidget *element) {
        return QAccessible::queryAccessibleInterface(element)->text(QAccessible::Name);
    };
    // Fetches the newest announcement and checks that the previous one sits in another element
    // with its words unchanged. The result is gathered in keptWords because QVERIFY returns
    // without a value and so cannot be used in a lambda that returns a string. On the first call
    // there is no previous one to check.
    auto words = [&] {
        QWidget *element = form->LastAnnouncement();
        if (before)
            keptWords &= element != before && text(before) == saidBefore;
        before = element;
        saidBefore = text(element);
        return saidBefore;
    };
    // Asks by F6 where the run is. If the window cannot be made active, the returned text matches
    // no expected sentence, so the comparison fails and shows the reason. The answer goes through
    // words(), so it also counts in the check on neighbouring announcements.
    auto where = [&] {
        if (!form->activate())
            return QStringLiteral("the window did not become active");
        QTest::keyClick(form, Qt::Key_F6);
        return words();
    };
    QCOMPARE(where(), QStringLiteral("Программа не запущена. F7: по шагам, F9: автоматически"));

    const FixtureRun run = LoadRun42();
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    PromptDriver driver;
    driver.type(QString::number(run.n));
    QStringList said;
    form->button("bbStart")->click();
    said << words();
    while (form->button("bbNext")->isEnabled()) {
        // True once in the run: the loop's last statement divides n, so in the second pass x_n is
        // 4 and no longer 42. The answer to F6 is not added to said, which holds the words of the
        // steps alone.
        if (form->NextStep == 15 && form->x_n == run.n) // in the first pass of the loop
            QCOMPARE(where(), QStringLiteral("Строка 10: a := n mod 10. n = 42, a = 2, s = 0"));
        form->next();
        said << words();
    }
    QVERIFY(keptWords);
    QStringList expected;
    for (const FixtureStep &step : run.steps)
        expected << step.said;
    QCOMPARE(said, expected);
}

// Queues a single answer, so the typed text has to be one the prompt accepts. The state is noted
// after Start and after each Next; a disabled Next means that the run is over.
LessonTest::Run LessonTest::runByHand(const QString &typed)
{
    PromptDriver driver;
    driver.type(typed);
    Run run;
    auto watch = [&] {
        run.marked << form->markedLine();
        // The cell is yellow only in the step that wrote it, so each value is taken once per pass.
        // For 123 that gives 3, 2, 1.
        if (form->background("z_a") == Yellow)
            run.a << form->caption("z_a");
    };
    form->button("bbStart")->click();
    watch();
    // The limit stops a run that would never end. The longest row, with ten digits, needs 3 + 10 *
    // 4 + 3 = 46 entries.
    while (form->button("bbNext")->isEnabled() && run.marked.size() < 100) {
        form->next();
        watch();
    }
    return run;
}

void LessonTest::wholeRuns_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("digits"); // the values of a, one per pass of the loop
    QTest::addColumn<int>("sum");

    QTest::newRow("123") << "123" << 123 << "3 2 1" << 6;
    QTest::newRow("7") << "7" << 7 << "7" << 7;
    QTest::newRow("0") << "0" << 0 << "" << 0;
    QTest::newRow("-5") << "-5" << -5 << "" << 0;
    // The largest 32-bit value, with ten passes: 7+4+6+3+8+4+7+4+1+2 = 46.
    QTest::newRow("2147483647") << "2147483647" << 2147483647 << "7 4 6 3 8 4 7 4 1 2" << 46;
    QTest::newRow("-32001 is a number like any other") << "-32001" << -32001 << "" << 0;
    QTest::newRow("leading blanks echo on the screen") << "  42" << 42 << "2 4" << 6;
}

void LessonTest::wholeRuns()
{
    QFETCH(QString, typed);
    QFETCH(int, n);
    QFETCH(QString, digits);
    QFETCH(int, sum);
    // Without SkipEmptyParts an empty column would give one empty string instead of no values, and
    // the rows for 0 and -5 would expect a pass of the loop.
    const QStringList a = digits.split(u' ', Qt::SkipEmptyParts);

    const Run run = runByHand(typed);
    const QList<int> &marked = run.marked;
    QVERIFY(!marked.isEmpty());
    QCOMPARE(run.a, a);

    QList<int> expected{5, 6, 7};
    for (int pass = 0; pass < a.size(); ++pass)
        expected << 8 << 10 << 11 << 12;
    expected << 8 << 14 << 0;
    QCOMPARE(marked, expected);

    QCOMPARE(form->screenLines(),
             QStringList({Prompt + typed, QStringLiteral("Сумма цифр = %1").arg(sum), Finished}));
    QCOMPARE(form->x_s, sum);
    // The loop divides a positive n down to 0; zero or a negative number never enters it and stays
    // as typed.
    QCOMPARE(form->x_n, n > 0 ? 0 : n);
    // With no pass of the loop a is never assigned, so there is no value to compare.
    if (!a.isEmpty())
        QCOMPARE(QString::number(form->x_a), a.last());
    QCOMPARE(enabledButtons(*form), buttonsFor(Mode::Idle));
}

// All the refusals happen inside one Next: the step does not finish until a number is accepted.
// Refused are numbers one beyond either end of the 32-bit range, a trailing blank, empty text,
// letters and both ways of writing hexadecimal; a leading blank and a plus sign are accepted.
void LessonTest::refusedTextAsksAgain()
{
    const QStringList refused = {"2147483648", "-2147483649", "12a", "12 ",
                                 "",           "abc",         "$1F", "0x1F"};
    PromptDriver driver;
    for (const QString &text : refused)
        driver.type(text);
    driver.type(QStringLiteral(" +42"));

    form->button("bbStart")->click();
    form->next();
    QVERIFY(driver.done());
    QCOMPARE(driver.seen.size(), refused.size() + 1);
    // Each time the prompt comes back with the text last confirmed.
    QCOMPARE(driver.seen[0].prefilled, QString());
    for (int i = 1; i <= refused.size(); ++i)
        QCOMPARE(driver.seen[i].prefilled, refused[i - 1]);
    // The cell shows the number itself, while the screen keeps the text exactly as typed.
    QCOMPARE(form->caption("z_n"), QStringLiteral("42"));
    QCOMPARE(form->screenLines(), QStringList({Prompt + " +42"}));
    QCOMPARE(form->NextStep, 2);
}

// Only text confirmed with Return is offered again, even when it was refused. The 999 given up
// with Escape is forgotten, so x1 comes back after it and again after the close.
void LessonTest::cancelRefillsWithLastConfirmedText()
{
    PromptDriver driver;
    driver.escape();
    driver.type(QStringLiteral("x1"));
    driver.custom([](QDialog *dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit *>("Value"), QStringLiteral("999"));
        QTest::keyClick(dialog->findChild<QLineEdit *>("Value"), Qt::Key_Escape);
    });
    driver.close();
    driver.type(QStringLiteral("5"));

    form->button("bbStart")->click();
    form->next();
    QVERIFY(driver.done());
    QStringList prefilled;
    for (const auto &seen : driver.seen)
        prefilled << seen.prefilled;
    QCOMPARE(prefilled, QStringList({"", "", "x1", "x1", "x1"}));
    QCOMPARE(form->screenLines(), QStringList({Prompt + "5"}));
}

// The prompt's own close button does what Escape does: the text given last comes back, all
// selected, so that what is typed replaces it.
void LessonTest::closingThePromptIsCancel_data()
{
    QTest::addColumn<bool>("byClose");
    QTest::newRow("Escape") << false;
    QTest::newRow("close button") << true;
}

void LessonTest::closingThePromptIsCancel()
{
    QFETCH(bool, byClose);
    PromptDriver driver;
    driver.type(QStringLiteral("abc")); // refused: asked again with abc
    bool closed = false;
    driver.custom([&](QDialog *dialog) {
        if (byClose)
            dialog->close(); // a close event, as the window system's close button sends
        else
            QTest::keyClick(dialog->findChild<QLineEdit *>("Value"), Qt::Key_Escape);
        // Noted at once, while this prompt is still the one in hand, to show that the close or
        // Escape itself hid it and not a later answer.
        closed = !dialog->isVisible();
    });
    // If abc were not selected, the 8 would be added to it, the text would be refused and the
    // screen check below would fail.
    driver.custom([](QDialog *dialog) {
        // Typed as a pupil types, with no key to select first.
        QTest::keyClicks(dialog->findChild<QLineEdit *>("Value"), QStringLiteral("8"));
        QTest::keyClick(dialog->findChild<QLineEdit *>("Value"), Qt::Key_Return);
    });
    form->button("bbStart")->click();
    form->next();
    QVERIFY(driver.done());
    QVERIFY(closed);
    QCOMPARE(driver.seen.size(), 3);
    QCOMPARE(driver.seen[2].prefilled, QStringLiteral("abc"));
    QVERIFY(driver.seen[2].allSelected);
    QCOMPARE(form->screenLines(), QStringList({Prompt + "8"}));
    QCOMPARE(form->caption("z_n"), QStringLiteral("8"));
}

// Follows an automatic run for 7, one pass of the loop, with tick in place of the real seconds.
// Only the first wait is real, to see that an armed timer is left alone.
void LessonTest::automaticStepping()
{
    PromptDriver driver;
    bool timerOffDuringPrompt = false;
    driver.custom([&](QDialog *dialog) {
        // The prompt exists only while the first tick is running, so the state is read here and
        // checked after the loop.
        timerOffDuringPrompt = !form->Timer1->isActive() && form->AskingForN;
        auto *edit = dialog->findChild<QLineEdit *>("Value");
        QTest::keyClicks(edit, QStringLiteral("7"));
        QTest::keyClick(edit, Qt::Key_Return);
    });

    form->button("bbAuto")->click();
    // Step 0 runs at once; the next comes with the timer, one shot, a precise second.
    QCOMPARE(form->screenLines(), QStringList({Prompt}));
    QCOMPARE(form->markedLine(), 5);
    QCOMPARE(enabledButtons(*form), buttonsFor(Mode::Automatic));
    QVERIFY(form->Auto);
    QVERIFY(form->Timer1->isActive());
    QVERIFY(form->Timer1->isSingleShot());
    QCOMPARE(form->Timer1->interval(), 1000);
    QCOMPARE(form->Timer1->timerType(), Qt::PreciseTimer);

    // Arming an armed timer does not restart its second.
    QTest::qWait(120);
    // About 880 of the 1000 ms are left after the wait. A restart would put the remaining time
    // back near 1000 and fail the next check.
    form->TimerOn();
    QVERIFY(form->Timer1->remainingTime() <= 900);

    const QList<int> lines{6, 7, 8, 10, 11, 12, 8, 14};
    for (int line : lines) {
        tick(*form);
        QCOMPARE(form->markedLine(), line);
        QVERIFY(form->Timer1->isActive());
        QVERIFY(form->Timer1->remainingTime() > 900); // armed afresh at the end of the step
        QCOMPARE(enabledButtons(*form), buttonsFor(Mode::Automatic));
    }
    QVERIFY(timerOffDuringPrompt);
    tick(*form); // step 70 ends the run
    QVERIFY(!form->Timer1->isActive());
    QVERIFY(!form->Auto);
    QCOMPARE(enabledButtons(*form), buttonsFor(Mode::Idle));
    QCOMPARE(form->screenLines().last(), Finished);
}

// The same button pauses and resumes. Steps taken by hand in between must not arm the timer, and
// resuming starts a full second instead of stepping at once.
void LessonTest::pauseNextNextPause()
{
    PromptDriver driver;
    driver.type(QStringLiteral("123"));
    form->button("bbAuto")->click();
    tick(*form); // the prompt, answered
    QCOMPARE(form->markedLine(), 6);

    form->button("bbPauseAuto")->click();
    QVERIFY(!form->Auto);
    QVERIFY(!form->Timer1->isActive());
    QCOMPARE(enabledButtons(*form), buttonsFor(Mode::Manual));

    form->next();
    QCOMPARE(form->markedLine(), 7);
    QVERIFY(!form->Timer1->isActive());
    form->next();
    QCOMPARE(form->markedLine(), 8);
    QVERIFY(!form->Timer1->isActive());

    form->button("bbPauseAuto")->click();
    QVERIFY(form->Auto);
    QCOMPARE(enabledButtons(*form), buttonsFor(Mode::Automatic));
    QVERIFY(form->Timer1->isActive());
    QVERIFY(form->Timer1->remainingTime() > 900);
    QCOMPARE(form->markedLine(), 8); // the next step waits for its second
    tick(*form);
    QCOMPARE(form->markedLine(), 10);
}

void LessonTest::pauseInManualStartsAutomatic()
{
    form->button("bbStart")->click();
    QCOMPARE(enabledButtons(*form), buttonsFor(Mode::Manual));
    form->button("bbPauseAuto")->click();
    QCOMPARE(enabledButtons(*form), buttonsFor(Mode::Automatic));
    QVERIFY(form->Auto);
    QVERIFY(form->Timer1->isActive());
}

void LessonTest::stopInTheLoop()
{
    PromptDriver driver;
    driver.type(QStringLiteral("98"));
    form->button("bbStart")->click();
    for (int i = 0; i < 5; ++i)
        form->next();
    QCOMPARE(form->markedLine(), 11);
    QVERIFY(loopIsBlue(*form));

    form->button("bbStop")->click();
    QCOMPARE(form->screenLines(), QStringList({Prompt + "98", Finished}));
    QCOMPARE(form->markedLine(), 0);
    QCOMPARE(cellView(*form, "z_n", normal), QStringLiteral("?! normal"));
    QCOMPARE(cellView(*form, "z_a", normal), QStringLiteral("?! normal"));
    QCOMPARE(cellView(*form, "z_s", normal), QStringLiteral("?! normal"));
    for (QLabel *line : std::as_const(form->ACodeString))
        QCOMPARE(line->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    QCOMPARE(enabledButtons(*form), buttonsFor(Mode::Idle));
    QCOMPARE(form->NextStep, 0);

    // The output stays until the next run clears it.
    form->button("bbStart")->click();
    QCOMPARE(form->screenLines(), QStringList({Prompt}));
}

// A timer left running would go on stepping a closed window, and its next step would open the
// prompt.
void LessonTest::closingDuringAutomaticStepping()
{
    form->button("bbAuto")->click();
    QVERIFY(form->Timer1->isActive());
    QVERIFY(form->close());
    QVERIFY(!form->isVisible());
    QVERIFY(!form->Timer1->isActive());
    QVERIFY(!openPrompt());
}

// Performs 3000 random actions on the window and the same ones on a small model, comparing the two
// after each. The model knows only modes, step numbers and n; texts and colours are covered by
// recordDiffers.
void LessonTest::randomWalkAgainstModel()
{
    // The model: the mode table, and the lesson's next step worked out from the number typed.
    struct Model {
        Mode mode = Mode::Idle;
        int step = 0; // the step the next DoStep performs
        qint64 n = 0;
        // Each entry holds the step that comes next, not the one just done. Typing 42 and stepping
        // once more in the first run gives (1, 0), (2, 42), (30, 42).
        std::vector<std::pair<int, qint64>> run; // step and n after each step of this run
        // Going back drops the newest entry and returns to the one before: from (30, 42) to step 2
        // with n = 42. With a single entry there is nothing earlier, yet automatic stepping is
        // paused all the same, so the mode changes before the size is checked.
        void back()
        {
            if (mode == Mode::Automatic)
                mode = Mode::Manual;
            if (run.size() < 2)
                return;
            run.pop_back();
            std::tie(step, n) = run.back();
        }
        // The typed number is read only in step 1, and the caller checks that there is one before
        // calling.
        void stepped(std::optional<qint64> typed)
        {
            // Its destructor runs after the switch has set the new step and n, so one place
            // records every case. Step 0 means that the program has ended, and the history goes
            // with it: no step back is possible from there.
            struct Record {
                Model *model;
                ~Record()
                {
                    if (model->step)
                        model->run.emplace_back(model->step, model->n);
                    else
                        model->run.clear();
                }
            } record{this};
            switch (step) {
            case 0:
                step = 1;
                break;
            case 1:
                n = *typed;
                step = 2;
                break;
            case 2:
                step = 30;
                break;
            case 30:
                // The loop's condition. With 42, step 20 makes n 4 and then 0, so the third visit
                // here goes on to 40.
                step = n > 0 ? 10 : 40;
                break;
            case 10:
                step = 15;
                break;
            case 15:
                step = 20;
                break;
            case 20:
                n /= 10;
                step = 30;
                break;
            case 40:
                step = 70;
                break;
            case 70:
                step = 0;
                mode = Mode::Idle;
                break;
            }
        }
    } model;

    QRandomGenerator random(TestSeed("tst_lesson randomWalkAgainstModel"));

    // A random answer at every prompt; only a number ends it.
    std::optional<qint64> accepted;
    int prompts = 0;
    bool consistentDuringPrompt = true;
    PromptDriver driver;
    // No answers are queued in this test, so every prompt is answered here. Cases 3 and 4 both
    // give a number: two prompts in five are accepted on average, and the others make the prompt
    // come back within the same step.
    driver.Fallback = [&] {
        ++prompts;
        // While the prompt is open the timer must be stopped and step 1 still pending. It is
        // gathered in a flag, since this function has to return an answer and QVERIFY cannot.
        consistentDuringPrompt &=
            form->AskingForN && !form->Timer1->isActive() && form->NextStep == 1;
        static const char *const numbers[] = {"0",     "7",          "-5",          "42",
                                              "99999", "2147483647", "-2147483648", " +3"};
        // The bounds given to random.bounded below, 5 here and 8 for the numbers, are the lengths
        // of these arrays and must change with them.
        static const char *const junk[] = {"", "abc", "12 ", "2147483648", "$1F"};
        switch (random.bounded(5)) {
        case 0:
            return PromptDriver::Answer{PromptDriver::Answer::Escape, {}};
        case 1:
            return PromptDriver::Answer{PromptDriver::Answer::Close, {}};
        case 2:
            return PromptDriver::Answer{PromptDriver::Answer::Type,
                                        QString::fromLatin1(junk[random.bounded(5)])};
        default: {
            const QString text = QString::fromLatin1(numbers[random.bounded(8)]);
            accepted = text.trimmed().toLongLong();
            return PromptDriver::Answer{PromptDriver::Answer::Type, text};
        }
        }
    };

    int steps = 0;
    for (int action = 0; action < 3000; ++action) {
        const QString buttons = enabledButtons(*form);
        QStringList possible;
        for (const QString name : {"bbStart", "bbNext", "bbStop", "bbAuto", "bbPauseAuto"})
            if (form->button(name)->isEnabled())
                possible << name;
        // Offered only with the timer armed, as tick requires it.
        if (form->Timer1->isActive())
            possible << QStringLiteral("tick");
        possible << QStringLiteral("back"); // PageUp, also where there is nothing to go back to
        const QString chosen = possible[random.bounded(int(possible.size()))];

        // Cleared so that a number from an earlier prompt cannot pass for the answer to this one.
        accepted.reset();
        if (chosen == "tick")
            tick(*form);
        else if (chosen == "back")
            form->StepBack(); // PageUp; its key is tst_keys's
        else
            form->button(chosen)->click();
        QVERIFY(form->answered());

        // What the model expects of that action.
        const bool stepTaken =
            chosen == "tick" || chosen == "bbNext" || chosen == "bbStart" || chosen == "bbAuto";
        if (chosen == "bbStart" || chosen == "bbAuto" || chosen == "bbStop") {
            model.mode = chosen == "bbStart"  ? Mode::Manual
                         : chosen == "bbAuto" ? Mode::Automatic
                                              : Mode::Idle;
            // Start and Auto go back to step 0 here and then perform it below, ending at step 1.
            // Stop takes no step and stays at 0.
            model.step = 0;
            model.run.clear();
        } else if (chosen == "back") {
            model.back();
        } else if (chosen == "bbPauseAuto") {
            model.mode = model.mode == Mode::Automatic ? Mode::Manual : Mode::Automatic;
        }
        if (stepTaken) {
            // Step 1 is the one that asks, so the prompt must have been closed by a number during
            // this very action.
            QVERIFY2(model.step != 1 || accepted, "the prompt must not be left without a number");
            model.stepped(accepted);
            ++steps;
        }

        const QString where =
            QStringLiteral("action %1 (%2, buttons %3 before)").arg(action).arg(chosen, buttons);
        // The form is held to the model after every action; the text in where names the action and
        // the buttons before it, enough to see which move broke the rules.
        QVERIFY2(enabledButtons(*form) == buttonsFor(model.mode), qPrintable(where));
        QVERIFY2(form->Auto == (model.mode == Mode::Automatic), qPrintable(where));
        QVERIFY2(form->Timer1->isActive() == (model.mode == Mode::Automatic), qPrintable(where));
        QVERIFY2(form->NextStep == model.step, qPrintable(where));
        QVERIFY2(QList<int>({0, 1, 2, 10, 15, 20, 30, 40, 70}).contains(form->NextStep),
                 qPrintable(where));
        QVERIFY2(!form->InStep, qPrintable(where));
        QVERIFY2(!openPrompt(), qPrintable(where));
        // The record is what the pupil sees, after every step, step back and Stop.
        const QString differs = form->recordDiffers();
        QVERIFY2(differs.isEmpty(), qPrintable(where + QStringLiteral(": ") + differs));
        QVERIFY2(form->CurrentState().automatic == (model.mode == Mode::Automatic),
                 qPrintable(where));
    }
    QVERIFY(consistentDuringPrompt);
    // Guards the test itself: a walk that seldom reached the prompt would pass without having
    // tried the answers.
    QVERIFY(prompts > 50);
    qInfo("%d steps, %d prompts", steps, prompts);
}

// Supplies main with an application object for the widgets. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(LessonTest)
#include "tst_lesson.moc"
