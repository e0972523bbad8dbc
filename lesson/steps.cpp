// The step machine: one call of DoStep performs one step of the lesson's program.
#include "integertext.h"
#include "unit1.h"

#include <QScopedValueRollback>
#include <optional>

namespace
{
const LineSet LoopBlock{8, 9, 10, 11, 12, 13};
const LineSet NoLines{};
} // namespace

void TForm1::DoStep()
{
    if (InStep)
        return;
    const QScopedValueRollback<bool> stepping(InStep, true);

    switch (NextStep) {
    case 0: // line 5:  write('Введите N: ');
        HighlightLine(5);
        ClearScreen();
        AddScreenLine(QStringLiteral("Введите N: "));
        NextStep = 1;
        break;

    case 1: { // line 6:  readln(n);
        HighlightLine(6);
        // Ask until a number is given; Cancel re-opens the prompt with the text last confirmed.
        QString typed;
        std::optional<qint32> n;
        while (!n && !Closing)
            if (InputQuery(typed))
                n = ParseTypedInteger(typed);
        if (!n)
            return; // the window is going away: the run ends with it
        x_n = *n;
        ShowValue(z_n, QString::number(x_n), true);
        AppendToLastScreenLine(typed); // the screen echoes the text exactly as typed
        NextStep = 2;
        break;
    }

    case 2: // line 7:  s := 0;
        HighlightLine(7);
        MarkNormal(z_n);
        x_s = 0;
        ShowValue(z_s, QStringLiteral("0"), true);
        NextStep = 30;
        break;

    case 30: // line 8:  while n>0 do
        HighlightLine(8);
        PaintCodeBlock(LoopBlock);
        MarkNormal(z_s);
        MarkRead(z_n);
        NextStep = x_n > 0 ? 10 : 40;
        break;

    case 10: // line 10:  a := n mod 10;
        HighlightLine(10);
        x_a = x_n % 10;
        ShowValue(z_a, QString::number(x_a), true);
        MarkRead(z_n);
        NextStep = 15;
        break;

    case 15: // line 11:  s := s + a;
        HighlightLine(11);
        x_s = x_s + x_a;
        ShowValue(z_s, QString::number(x_s), true);
        MarkRead(z_a);
        MarkNormal(z_n);
        NextStep = 20;
        break;

    case 20: // line 12:  n := n div 10;
        HighlightLine(12);
        x_n = x_n / 10;
        ShowValue(z_n, QString::number(x_n), true);
        MarkNormal(z_s);
        MarkNormal(z_a);
        NextStep = 30;
        break;

    case 40: // line 14:  writeln('Сумма цифр = ', s);
        HighlightLine(14);
        PaintCodeBlock(NoLines);
        MarkNormal(z_n);
        MarkRead(z_s);
        AddScreenLine(QStringLiteral("Сумма цифр = %1").arg(x_s));
        NextStep = 70;
        break;

    case 70: // past line 15: the program has ended
        bbStopClick();
        return;

    default:
        return;
    }

    if (Auto)
        TimerOn();
}
