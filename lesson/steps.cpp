// The step machine: one call of DoStep performs one step of the lesson's program.
#include "integertext.h"
#include "unit1.h"

#include <QScopedValueRollback>
#include <QTimer>
#include <optional>

namespace
{
const LineSet LoopBlock{8, 9, 10, 11, 12, 13};
const LineSet NoLines{};

QString Cell(const char *name, qint32 value)
{
    return QStringLiteral("%1 = %2").arg(QLatin1String(name)).arg(value);
}
} // namespace

// What a screen reader says of a code line: its number and its text, without the closing
// semicolon (the sentence goes on after it).
QString TForm1::LineSaid(int k) const
{
    if (k < 1 || k > Program.size())
        return {};
    QString text = Program.value(k - 1).trimmed();
    if (text.endsWith(u';'))
        text.chop(1);
    return QStringLiteral("Строка %1: %2").arg(k).arg(text);
}

void TForm1::DoStep()
{
    if (InStep || AskingForN)
        return;
    const QScopedValueRollback<bool> stepping(InStep, true);

    QString said; // the step in words, for a pupil who cannot see the screen
    switch (NextStep) {
    case 0: // line 5:  write('Введите N: ');
        HighlightLine(5);
        Typed.clear(); // a new run forgets the number; a step back to here keeps it
        ClearScreen();
        AddScreenLine(QStringLiteral("Введите N: "));
        said = LineSaid(5) + QStringLiteral(". Экран: Введите N:");
        NextStep = 1;
        break;

    case 1: // line 6:  readln(n);
        HighlightLine(6);
        // The step goes on in ReadN once a number has been given. After a step back the prompt
        // offers the number given before.
        AskingForN = true;
        Shown.said = LineSaid(6) + QStringLiteral(". Ввод числа N");
        emit LessonChanged(LessonChange::Asking, CurrentState(), ShownIndex());
        InputQuery(Typed);
        return;

    case 2: // line 7:  s := 0;
        HighlightLine(7);
        MarkNormal(z_n);
        x_s = 0;
        ShowValue(z_s, QStringLiteral("0"), true);
        said = LineSaid(7) + QStringLiteral(". ") + Cell("s", x_s);
        NextStep = 30;
        break;

    case 30: // line 8:  while n>0 do
        HighlightLine(8);
        PaintCodeBlock(LoopBlock);
        MarkNormal(z_s);
        MarkRead(z_n);
        said = LineSaid(8) + QStringLiteral(". ") + Cell("n", x_n) +
               (x_n > 0 ? QStringLiteral(", больше нуля: цикл продолжается")
                        : QStringLiteral(", не больше нуля: цикл закончен"));
        NextStep = x_n > 0 ? 10 : 40;
        break;

    case 10: // line 10:  a := n mod 10;
        HighlightLine(10);
        x_a = x_n % 10;
        ShowValue(z_a, QString::number(x_a), true);
        MarkRead(z_n);
        said = LineSaid(10) + QStringLiteral(". ") + Cell("a", x_a);
        NextStep = 15;
        break;

    case 15: // line 11:  s := s + a;
        HighlightLine(11);
        x_s = x_s + x_a;
        ShowValue(z_s, QString::number(x_s), true);
        MarkRead(z_a);
        MarkNormal(z_n);
        said = LineSaid(11) + QStringLiteral(". ") + Cell("s", x_s);
        NextStep = 20;
        break;

    case 20: // line 12:  n := n div 10;
        HighlightLine(12);
        x_n = x_n / 10;
        ShowValue(z_n, QString::number(x_n), true);
        MarkNormal(z_s);
        MarkNormal(z_a);
        said = LineSaid(12) + QStringLiteral(". ") + Cell("n", x_n);
        NextStep = 30;
        break;

    case 40: // line 14:  writeln('Сумма цифр = ', s);
        HighlightLine(14);
        PaintCodeBlock(NoLines);
        MarkNormal(z_n);
        MarkRead(z_s);
        AddScreenLine(QStringLiteral("Сумма цифр = %1").arg(x_s));
        said = LineSaid(14) + QStringLiteral(". Экран: ") + ScreenLine(ScreenLineCount() - 1);
        NextStep = 70;
        break;

    case 70: // past line 15: the program has ended
        bbStopClick();
        return;

    default:
        return;
    }

    EndStep(said);
}

// Every step ends so: recorded for going back to it, the step in words for a screen reader, and in
// automatic stepping the timer armed for the next one.
void TForm1::EndStep(const QString &said)
{
    Shown.said = said;
    History.record(CurrentState());
    emit LessonChanged(LessonChange::Step, History.states().last(), ShownIndex());
    Announce(said);
    if (Auto)
        TimerOn();
}

// The rest of step 1, with the prompt's answer: ask until a number is given; Cancel re-opens the
// prompt with the text last confirmed.
void TForm1::ReadN(bool ok, const QString &text)
{
    if (!AskingForN)
        return; // the prompt was opened on its own, not by step 1
    if (ok)
        Typed = text;
    const std::optional<qint32> n = ok ? ParseTypedInteger(text) : std::nullopt;
    if (!n) {
        // From the event loop rather than from inside the prompt's own answer.
        QTimer::singleShot(0, this, [this] {
            if (AskingForN && !Closing)
                InputQuery(Typed);
        });
        return;
    }
    AskingForN = false;
    x_n = *n;
    ShowValue(z_n, QString::number(x_n), true);
    AppendToLastScreenLine(Typed); // the screen echoes the text exactly as typed
    NextStep = 2;
    EndStep(LineSaid(6) + QStringLiteral(". ") + Cell("n", x_n));
}

// Where the lesson is, in words, without stepping: the line that ran last and the three cells.
void TForm1::SayWhereTheLessonIs()
{
    if (NextStep == 0) {
        Announce(QStringLiteral("Программа не запущена. F7: по шагам, F9: автоматически"));
        return;
    }
    QStringList cells;
    for (std::size_t i = 0; i < Cells::Count; ++i) {
        const QLatin1String name(Cells::All[i].name);
        const QString &shown = Shown.cells[i].shown;
        cells << (shown == QLatin1String(Cells::NoValue)
                      ? QStringLiteral("%1: нет значения").arg(name)
                      : QStringLiteral("%1 = %2").arg(name, shown));
    }
    const QString line = LineSaid(Shown.markedLine);
    Announce((line.isEmpty() ? QString() : line + QStringLiteral(". ")) + cells.join(u", "));
}
