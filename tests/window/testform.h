#pragma once

#include "colours.h"
#include "unit1.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>

// The window with its view operations and lesson state opened up for the tests.
class TestForm : public TForm1
{
public:
    using TForm1::ACodeString;
    using TForm1::AddScreenLine;
    using TForm1::AppendToLastScreenLine;
    using TForm1::AskingForN;
    using TForm1::Auto;
    using TForm1::ClearScreen;
    using TForm1::Closing;
    using TForm1::CurrentState;
    using TForm1::DoStep;
    using TForm1::HighlightLine;
    using TForm1::InputQuery;
    using TForm1::InStep;
    using TForm1::LastAnnouncement;
    using TForm1::MarkChanged;
    using TForm1::MarkNormal;
    using TForm1::MarkRead;
    using TForm1::NextStep;
    using TForm1::PaintCodeBlock;
    using TForm1::ResetCells;
    using TForm1::ScreenLine;
    using TForm1::ScreenLineCount;
    using TForm1::SetCellState;
    using TForm1::SetScreenLine;
    using TForm1::Shown;
    using TForm1::ShowState;
    using TForm1::ShowValue;
    using TForm1::StepBack;
    using TForm1::Timer1;
    using TForm1::TimerOn;

    // Waits until the prompt, if a step opened it, has been answered (by a PromptDriver).
    bool answered() const
    {
        return QTest::qWaitFor([this] { return !AskingForN; }, 10000);
    }
    // Makes the window the active one, as the desktop does once the prompt has closed. Waits for
    // the application's own word: the test platform, having no window manager, may report the
    // window active while it still counts the closed prompt as the active window.
    bool activate()
    {
        activateWindow();
        return QTest::qWaitFor([this] { return QApplication::activeWindow() == this; });
    }
    // Next, and the prompt's answer if the step asked for N.
    void next()
    {
        button(QStringLiteral("bbNext"))->click();
        if (!answered())
            QTest::qFail("the prompt was not answered", __FILE__, __LINE__);
    }

    template <class T = QWidget> T *control(const QString &name) const
    {
        auto *found = findChild<T *>(name);
        if (!found)
            qFatal("no control named %s", qPrintable(name));
        return found;
    }
    QPushButton *button(const QString &name) const { return control<QPushButton>(name); }
    QFrame *cell(const QString &name) const { return control<QFrame>(name); }
    QString caption(const QString &cellName) const
    {
        return control<QLabel>(cellName + QStringLiteral("Caption"))->text();
    }
    QColor background(const QString &cellName) const
    {
        return cell(cellName)->palette().color(QPalette::Window);
    }
    QStringList screenLines() const
    {
        QStringList lines;
        for (int k = 0; k < ScreenLineCount(); ++k)
            lines << ScreenLine(k);
        return lines;
    }
    // The marked code line, 0 for none.
    int markedLine() const
    {
        int marked = 0;
        for (int i = 0; i < ACodeString.size(); ++i)
            if (ACodeString[i]->palette().color(QPalette::Window) == Colour::Yellow)
                marked = marked ? -1 : i + 1; // -1: more than one line marked
        return marked;
    }

    // What the widgets show, read back from their colours and texts, in the record's terms:
    // an unexpected colour reads as a state no record has.
    LessonState painted() const
    {
        LessonState seen;
        seen.markedLine = markedLine();
        for (int line = 1; line <= ACodeString.size(); ++line) {
            const QPalette colours = ACodeString[line - 1]->palette();
            const QColor text = colours.color(QPalette::WindowText);
            const QColor back = colours.color(QPalette::Window);
            if (text == Colour::Blue)
                seen.blueLines.insert(line);
            else if (text != Colour::Black || (back != Colour::White && back != Colour::Yellow))
                seen.blueLines.insert(0); // neither: line 0 is never painted
        }
        const QColor normal = palette().color(QPalette::ToolTipBase);
        for (std::size_t i = 0; i < Cells::Count; ++i) {
            const QString panel = QLatin1String(Cells::All[i].panel);
            const QColor colour = background(panel);
            seen.cells[i] = {caption(panel), colour == Colour::Yellow   ? 1
                                             : colour == Colour::Orange ? -1
                                             : colour == normal         ? 0
                                                                        : 99};
        }
        const QString screen = control<QPlainTextEdit>(QStringLiteral("mOut"))->toPlainText();
        seen.screen =
            Shown.screen.isEmpty() && screen.isEmpty() ? QStringList() : screen.split(u'\n');
        return seen;
    }

    // Where the window's record and what its widgets show differ; empty where they agree.
    QString recordDiffers() const
    {
        const LessonState seen = painted();
        QStringList differences;
        if (seen.markedLine != Shown.markedLine)
            differences << QStringLiteral("marked line %1, painted %2")
                               .arg(Shown.markedLine)
                               .arg(seen.markedLine);
        if (seen.blueLines != Shown.blueLines)
            differences << QStringLiteral("blue lines");
        for (std::size_t i = 0; i < Cells::Count; ++i)
            if (seen.cells[i] != Shown.cells[i])
                differences << QStringLiteral("cell %1: %2/%3, painted %4/%5")
                                   .arg(QLatin1String(Cells::All[i].name), Shown.cells[i].shown)
                                   .arg(Shown.cells[i].state)
                                   .arg(seen.cells[i].shown)
                                   .arg(seen.cells[i].state);
        if (seen.screen != Shown.screen)
            differences << QStringLiteral("screen [%1], painted [%2]")
                               .arg(Shown.screen.join(u'|'), seen.screen.join(u'|'));
        return differences.join(QStringLiteral("; "));
    }
};

// Enabled buttons as a word: S N T A P for Start, Next, Stop, Auto, Pause, '-' when disabled.
inline QString enabledButtons(const TestForm &form)
{
    QString word;
    const char *names[] = {"bbStart", "bbNext", "bbStop", "bbAuto", "bbPauseAuto"};
    const char letters[] = "SNTAP";
    for (int i = 0; i < 5; ++i)
        word += form.button(QString::fromLatin1(names[i]))->isEnabled() ? QChar(letters[i]) : u'-';
    return word;
}

// A cell as the pupil sees it: caption and colour, as "42 changed".
inline QString cellView(const TestForm &form, const char *name, const QColor &normal)
{
    using namespace Colour;
    const QColor colour = form.background(QString::fromLatin1(name));
    const char *state = colour == Yellow   ? "changed"
                        : colour == Orange ? "read"
                        : colour == normal ? "normal"
                                           : "?";
    return form.caption(QString::fromLatin1(name)) + u' ' + QString::fromLatin1(state);
}

inline bool loopIsBlue(const TestForm &form)
{
    for (int line = 1; line <= 15; ++line) {
        const bool blue =
            form.ACodeString[line - 1]->palette().color(QPalette::WindowText) == Colour::Blue;
        if (blue != (line >= 8 && line <= 13))
            return false;
    }
    return true;
}

// Everything a pupil sees of the lesson, in one line of text: the marked line, the blue lines,
// the cells, the screen, the buttons and whether automatic stepping is under way.
// Read from the window's record; where its widgets show anything else, that is said instead.
inline QString lessonView(const TestForm &form)
{
    const QString differs = form.recordDiffers();
    if (!differs.isEmpty())
        return QStringLiteral("the widgets differ from the record: ") + differs;
    const LessonState &shown = form.Shown;
    QStringList blue;
    for (int line = 1; line <= form.ACodeString.size(); ++line)
        if (shown.blueLines.contains(line))
            blue << QString::number(line);
    QStringList cells;
    for (std::size_t i = 0; i < Cells::Count; ++i) {
        const int state = shown.cells[i].state;
        cells << QStringLiteral("%1 %2 %3")
                     .arg(QLatin1String(Cells::All[i].name), shown.cells[i].shown,
                          QLatin1String(state > 0   ? "changed"
                                        : state < 0 ? "read"
                                                    : "normal"));
    }
    return QStringLiteral("line %1; blue %2; %3; screen [%4]; buttons %5%6")
        .arg(shown.markedLine)
        .arg(blue.isEmpty() ? QStringLiteral("none") : blue.join(u','))
        .arg(cells.join(QStringLiteral(", ")), shown.screen.join(QStringLiteral(" | ")),
             enabledButtons(form),
             form.Timer1->isActive() ? QStringLiteral("; timer on") : QString());
}

// A fresh seed each run, or the one in LESSON_SEED to replay a run that failed; printed with the
// command that replays it.
inline quint32 TestSeed(const char *replay)
{
    bool given = false;
    const quint32 seed = qEnvironmentVariable("LESSON_SEED").toUInt(&given);
    const quint32 used = given ? seed : QRandomGenerator::global()->generate();
    qInfo("seed %u; to replay: LESSON_SEED=%u %s", used, used, replay);
    return used;
}

// A fresh window, shown and on screen, as each test starts with; null if it never appeared.
template <class Form = TestForm> Form *showForm()
{
    auto *form = new Form;
    form->show();
    if (!QTest::qWaitForWindowExposed(form)) {
        delete form;
        return nullptr;
    }
    return form;
}

inline QDialog *openPrompt()
{
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    return dialog && dialog->objectName() == QLatin1String("InputQuery") && dialog->isVisible()
               ? dialog
               : nullptr;
}

// Answers the modal prompt the way a pupil would: it watches from a timer for the prompt to open,
// then types into it and presses a key. Each answer is taken from the queue in turn.
class PromptDriver : public QObject
{
public:
    struct Answer {
        enum Kind { Type, Escape, Close, Custom } kind;
        QString text; // typed over the selected, pre-filled text, then Enter
        std::function<void(QDialog *)> act{}; // for Custom
    };
    struct Seen {
        QString prefilled;
        bool allSelected;
        int maxLength;
        QString title;
        bool centred;
    };

    PromptDriver()
    {
        Poll.setInterval(1);
        connect(&Poll, &QTimer::timeout, this, &PromptDriver::check);
        Poll.start();
    }
    // An answer queued for a prompt that never came fails the test.
    ~PromptDriver() override
    {
        if (!Answers.empty())
            QTest::qFail(qPrintable(QStringLiteral("%1 queued answer(s) left: a prompt the test "
                                                   "expected never opened")
                                        .arg(Answers.size())),
                         __FILE__, __LINE__);
    }

    void type(const QString &text) { Answers.push_back({Answer::Type, text}); }
    void escape() { Answers.push_back({Answer::Escape, {}}); }
    void close() { Answers.push_back({Answer::Close, {}}); }
    void custom(std::function<void(QDialog *)> act)
    {
        Answers.push_back({Answer::Custom, {}, act});
    }
    bool done() const { return Answers.empty(); }

    std::function<Answer()> Fallback; // when the queue is empty; else the prompt fails the test
    QList<Seen> seen;

private:
    void check()
    {
        QDialog *dialog = openPrompt();
        if (!dialog)
            return;
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("Value"));
        const QRect screen = dialog->screen()->availableGeometry();
        seen.append({edit->text(), edit->selectedText() == edit->text(), edit->maxLength(),
                     dialog->windowTitle(),
                     (dialog->geometry().center() - screen.center()).manhattanLength() <= 2});
        Answer answer;
        if (!Answers.empty()) {
            answer = Answers.front();
            Answers.pop_front();
        } else if (Fallback) {
            answer = Fallback();
        } else {
            // Fails the test; the answer only lets the run go on to the test's end.
            QTest::qFail("a prompt opened that the test did not expect", __FILE__, __LINE__);
            answer = {Answer::Type, QStringLiteral("1")};
        }
        switch (answer.kind) {
        case Answer::Type:
            if (answer.text.isEmpty())
                QTest::keyClick(edit, Qt::Key_Delete); // wipe the selected, pre-filled text
            QTest::keyClicks(edit, answer.text);
            QTest::keyClick(edit, Qt::Key_Return);
            break;
        case Answer::Escape:
            QTest::keyClick(edit, Qt::Key_Escape);
            break;
        case Answer::Close:
            dialog->close();
            break;
        case Answer::Custom:
            answer.act(dialog);
            break;
        }
    }

    QTimer Poll;
    std::deque<Answer> Answers;
};
