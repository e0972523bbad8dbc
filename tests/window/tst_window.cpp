// The window's design and the code listing.
#include "colours.h"
#include "testform.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextBlock>
#include <climits>

namespace
{
const QStringList ProgramText = {
    QStringLiteral("program lab;"),
    QStringLiteral("var "),
    QStringLiteral("  a, n, s: integer;"),
    QStringLiteral("begin"),
    QStringLiteral("  write('Введите N: ');"),
    QStringLiteral("  readln(n);"),
    QStringLiteral("  s := 0;"),
    QStringLiteral("  while n>0 do"),
    QStringLiteral("  begin"),
    QStringLiteral("    a := n mod 10;"),
    QStringLiteral("    s := s + a;"),
    QStringLiteral("    n := n div 10;"),
    QStringLiteral("  end;"),
    QStringLiteral("  writeln('Сумма цифр = ', s);"),
    QStringLiteral("end."),
};
using namespace Colour;

// The tab pages differ from the design by a few pixels, and their children follow their alignment.
constexpr int Tolerance = 4;

// The face the window shows for a design face: the face itself where installed, else its stand-in
// (the suite's machines have the Liberation faces).
QString ShownFace(const QString &designFace)
{
    if (QFontDatabase::families().contains(designFace))
        return designFace;
    // Any missing face other than Courier New maps to the sans face, Tahoma included. Another
    // monospaced design face would need its own case here.
    return designFace == QLatin1String("Courier New") ? QStringLiteral("Liberation Mono")
                                                      : QStringLiteral("Liberation Sans");
}

// Returns one entry per text block, so a line wrapped on the screen still counts once.
QStringList lines(const QPlainTextEdit *memo)
{
    QStringList result;
    // The block after the last one is invalid, which ends the loop.
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next())
        result << b.text();
    return result;
}
} // namespace

// Each test function, and each row of a data-driven one, runs on a form of its own, so a mark, a
// colour or a tab left by one cannot reach the next.
class WindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        form = showForm();
        QVERIFY(form);
    }
    // The pointer is left as it is; init() assigns it again before the next test reads it.
    void cleanup() { delete form; }

    void design_data();
    void design();
    void windowFrame();
    void panelsAndCellBorders();
    void tabs();
    void headingsAreDisabled();
    void fonts();
    void facesAreInstalled();
    void iconAndTimer();
    void programText();
    void buttonsAtCreation();
    void codeViewStacksLinesAndNumbers();
    void listingFitsTheColumn();
    void highlightLine_data();
    void highlightLine();
    void paintCodeBlockIsIndependentOfTheMark();

private:
    // Owned by the fixture: created in init(), deleted in cleanup().
    TestForm *form = nullptr;
};

// The row's tag doubles as the control's object name: design() reads it back from the current data
// tag. A tag must therefore match the object name exactly. Places are relative to the parent named
// in the row.
void WindowTest::design_data()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("text");

    // An empty text relaxes the check in design(): a label then only has to show something, and a
    // panel's caption is not looked at.
    auto row = [](const char *name, const char *parent, QRect place, const char *text = "") {
        QTest::newRow(name) << QString::fromUtf8(parent) << place << QString::fromUtf8(text);
    };
    row("PageControl1", "Form1", {0, 0, 852, 541});
    // The three bands of the page stack without gaps: 27 + 444 = 471, where Panel6 starts, and 471
    // + 42 = 513, the height Memo1 has on the other page.
    row("Panel7", "Демонстрация", {0, 0, 844, 27});
    row("Label4", "Panel7", {1, 1, 842, 25}, "Задание: вычислить сумму цифр целого числа.");
    row("Panel6", "Демонстрация", {0, 471, 844, 42});
    // The buttons adjoin in two groups: 81 + 75 = 156 and 156 + 75 = 231, then a gap of 18 pixels
    // before bbAuto at 249.
    row("bbStart", "Panel6", {0, 1, 81, 40}, "Start");
    row("bbNext", "Panel6", {81, 1, 75, 40}, "Next");
    row("bbStop", "Panel6", {156, 1, 75, 40}, "Stop");
    row("bbAuto", "Panel6", {249, 1, 81, 40}, "Auto");
    row("bbPauseAuto", "Panel6", {330, 1, 81, 40}, "Pause");
    row("Label9", "Panel6", {661, 25, 180, 13});
    row("Panel8", "Демонстрация", {0, 27, 433, 444});
    // The three columns fill Panel8 but for one pixel at each side: 1 + 30 = 31, 31 + 15 = 46, 46
    // + 386 = 432 of 433.
    row("NPanel", "Panel8", {1, 1, 30, 442});
    row("Panel1", "Panel8", {31, 1, 15, 442});
    row("CodePanel", "Panel8", {46, 1, 386, 442});
    row("Panel2", "Демонстрация", {433, 27, 411, 444});
    row("Label3", "Panel2", {4, 2, 405, 23}, "Память:");
    row("Label2", "Panel2", {11, 37, 28, 29}, "N:");
    row("Label1", "Panel2", {145, 37, 25, 29}, "A:");
    row("Label5", "Panel2", {279, 37, 24, 29}, "S:");
    // The cells touch one another: 6 + 134 = 140 and 140 + 134 = 274.
    row("z_n", "Panel2", {6, 71, 134, 81}, "?!");
    row("z_a", "Panel2", {140, 71, 134, 81}, "?!");
    row("z_s", "Panel2", {274, 71, 134, 81}, "?!");
    row("Panel5", "Panel2", {1, 177, 409, 266});
    row("Label8", "Panel5", {3, 1, 405, 23}, "Экран:");
    row("mOut", "Panel5", {0, 25, 409, 241});
    row("Memo1", "TabSheet2", {0, 0, 844, 513});
}

void WindowTest::design()
{
    QFETCH(QString, parent);
    QFETCH(QRect, place);
    QFETCH(QString, text);
    const QString name = QString::fromUtf8(QTest::currentDataTag());

    auto *tabs = form->control<QTabWidget>(QStringLiteral("PageControl1"));
    // The control's page is brought to the front before measuring, because Qt may not have laid
    // out a page that was never shown. The row for PageControl1 itself simply uses the first page.
    tabs->setCurrentWidget(form->control(parent == "TabSheet2" ? parent : "Демонстрация"));
    QWidget *control = form->control(name);
    // Checked before the geometry, which is relative to the parent: under another parent the
    // numbers would mean a different place.
    QCOMPARE(control->parentWidget()->objectName(), parent);

    const QRect actual = control->geometry();
    const QString where = QStringLiteral("%1 is at %2,%3 %4x%5")
                              .arg(name)
                              .arg(actual.x())
                              .arg(actual.y())
                              .arg(actual.width())
                              .arg(actual.height());
    // Each of the four values has its own tolerance, limits included: for x = 6, anything from 2
    // to 10 passes. The message gives the whole rectangle, whichever value fails.
    QVERIFY2(qAbs(actual.x() - place.x()) <= Tolerance, qPrintable(where));
    QVERIFY2(qAbs(actual.y() - place.y()) <= Tolerance, qPrintable(where));
    QVERIFY2(qAbs(actual.width() - place.width()) <= Tolerance, qPrintable(where));
    QVERIFY2(qAbs(actual.height() - place.height()) <= Tolerance, qPrintable(where));

    if (auto *button = qobject_cast<QPushButton *>(control)) {
        QCOMPARE(button->text(), text);
        QCOMPARE(button->iconSize(), QSize(24, 24));
        // Drawn for the screen's pixel ratio (crisp at 200 %), and greyed when disabled.
        const QImage sharp = button->icon().pixmap(QSize(24, 24), 2.0).toImage();
        const QImage greyed = button->icon().pixmap(QSize(24, 24), 2.0, QIcon::Disabled).toImage();
        // 24 logical pixels at ratio 2.0 make 48 device pixels, so the samples below are in device
        // pixels: (0, 0) is a corner outside the disc, (24, 4) lies inside it near the top. qGray
        // runs from 0 for black to 255 for white, so the disabled icon has to be lighter there.
        QCOMPARE(sharp.size(), QSize(48, 48));
        QCOMPARE(qAlpha(sharp.pixel(0, 0)), 0);   // round, on a transparent ground
        QVERIFY(qGray(sharp.pixel(24, 4)) < 160); // the dark disc
        QVERIFY(qGray(greyed.pixel(24, 4)) > qGray(sharp.pixel(24, 4)));
    } else if (auto *label = qobject_cast<QLabel *>(control)) {
        if (!text.isEmpty())
            QCOMPARE(label->text(), text);
        else
            QVERIFY(!label->text().isEmpty()); // the credit line
    } else if (!text.isEmpty()) {
        // Reached by rows with a text whose control is neither a button nor a label; the form
        // looks the caption up by the control's name.
        QCOMPARE(form->caption(name), text);
    }
}

void WindowTest::windowFrame()
{
    QCOMPARE(form->objectName(), QStringLiteral("Form1"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Циклы с условием. Сумма цифр числа."));
    QCOMPARE(form->size(), QSize(852, 541));
    // Minimum and maximum both equal the size, so the user cannot resize the window.
    QCOMPARE(form->minimumSize(), QSize(852, 541));
    QCOMPARE(form->maximumSize(), QSize(852, 541));
    const Qt::WindowFlags flags = form->windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);

    const QRect screen = form->screen()->availableGeometry();
    // The length is the sum of both offsets, so 2 allows one pixel in each direction, enough for
    // the rounding of QRect::center() with even sizes.
    QVERIFY2((form->geometry().center() - screen.center()).manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2 on %3x%4")
                            .arg(form->x())
                            .arg(form->y())
                            .arg(screen.width())
                            .arg(screen.height())));
}

// Read from a rendering of the window at the design's places: the panels that draw their own
// background, those that show their parent's, and the cells' single-line border inside the bevel.
void WindowTest::panelsAndCellBorders()
{
    const QImage shot = form->grab().toImage();
    const auto colourAt = [&](const char *name, QPoint local) {
        // The point goes from the control's coordinates to the form's, then to device pixels,
        // since the image is larger than the form on a dense screen: at ratio 2, (10, 20) is read
        // at (20, 40).
        const QPoint at = form->control(name)->mapTo(form, local) * shot.devicePixelRatio();
        return shot.pixelColor(at);
    };
    const QColor buttonFace = form->palette().color(QPalette::Window);
    QCOMPARE(colourAt("Panel2", {200, 162}), buttonFace); // between the cells and the screen
    QCOMPARE(colourAt("Panel5", {300, 12}), buttonFace);  // beside "Экран:"
    QCOMPARE(colourAt("NPanel", {5, 430}), Colour::White);
    QCOMPARE(colourAt("Panel1", {7, 430}), Colour::White);
    QCOMPARE(colourAt("CodePanel", {200, 430}), Colour::White);

    const QColor cellFace = form->palette().color(QPalette::ToolTipBase);
    for (const char *cell : {"z_n", "z_a", "z_s"}) {
        const QSize size = form->control(cell)->size();
        // These are the last pixel column and row, not the size. A cell of 134 x 81 gives 133, 80
        // and 40, so the border is sampled at (1, 40), (132, 40), (40, 1) and (40, 79).
        const int right = size.width() - 1, bottom = size.height() - 1, middle = size.height() / 2;
        for (QPoint border :
             {QPoint(1, middle), QPoint(right - 1, middle), QPoint(40, 1), QPoint(40, bottom - 1)})
            QVERIFY2(colourAt(cell, border) == Colour::Black,
                     qPrintable(
                         QStringLiteral("%1 at %2,%3").arg(cell).arg(border.x()).arg(border.y())));
        // With x = 0 not black, x = 1 black and x = 2 in the cell's colour, the left border is
        // exactly one pixel wide.
        QVERIFY(colourAt(cell, {0, middle}) != Colour::Black); // the bevel outside it
        QCOMPARE(colourAt(cell, {2, middle}), cellFace);       // the cell's own colour inside
    }
}

void WindowTest::tabs()
{
    auto *tabs = form->control<QTabWidget>(QStringLiteral("PageControl1"));
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("Демонстрация"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("Демонстрация"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Скопировать текст программы"));
}

void WindowTest::headingsAreDisabled()
{
    // The disabled headings of the memory and the screen.
    for (const char *name : {"Label1", "Label2", "Label3", "Label5", "Label8"})
        QVERIFY2(!form->control(QString::fromUtf8(name))->isEnabled(), name);
}

void WindowTest::fonts()
{
    // Sizes are pixel heights; the faces are the design's where installed, else their stand-ins.
    auto font = [&](const char *name) { return form->control(QString::fromUtf8(name))->font(); };
    // pixelSize() returns -1 for a font set in points, so these checks also hold the sizes to
    // pixels.
    QCOMPARE(font("Label4").pixelSize(), 11);
    QCOMPARE(font("Label3").pixelSize(), 19);
    QCOMPARE(font("Label2").pixelSize(), 24);
    QVERIFY(font("Label2").bold());
    QCOMPARE(font("z_nCaption").pixelSize(), 40);
    QCOMPARE(font("mOut").pixelSize(), 27);
    // family() is the name the widget asks for, not the face Qt finally matched.
    QCOMPARE(font("mOut").family(), ShownFace(QStringLiteral("Courier New")));
    QCOMPARE(font("Memo1").pixelSize(), 24);
    QCOMPARE(font("Memo1").family(), ShownFace(QStringLiteral("Tahoma")));
    QVERIFY(!font("Memo1").bold());
}

void WindowTest::facesAreInstalled()
{
    // A face missing by name costs every font load a search for fallbacks: no widget asks for one.
    const QStringList installed = QFontDatabase::families();
    // findChildren() searches all levels but leaves out the form itself, so it is appended.
    const QList<QWidget *> widgets = form->findChildren<QWidget *>() << form;
    for (const QWidget *widget : widgets)
        QVERIFY2(installed.contains(widget->font().family()),
                 qPrintable(widget->objectName() + QStringLiteral(": ") + widget->font().family()));
}

void WindowTest::iconAndTimer()
{
    QCOMPARE(form->windowIcon().availableSizes(), QList<QSize>{QSize(48, 48)});

    QTimer *timer = form->Timer1;
    QCOMPARE(timer->objectName(), QStringLiteral("Timer1"));
    // As a child of the form, the timer is deleted with it.
    QCOMPARE(timer->parent(), form);
    QVERIFY(!timer->isActive());
    QCOMPARE(timer->interval(), 1000);
}

void WindowTest::programText()
{
    auto *memo = form->control<QPlainTextEdit>(QStringLiteral("Memo1"));
    QCOMPARE(lines(memo), ProgramText);
    QVERIFY(memo->isReadOnly());
    // Read-only must still leave the text selectable, by mouse and by keyboard, or it could not be
    // copied.
    QVERIFY(memo->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(memo->textInteractionFlags() & Qt::TextSelectableByKeyboard);

    // Typing into it changes nothing.
    memo->setFocus();
    QTest::keyClicks(memo, QStringLiteral("xyz"));
    // Backspace covers deletion, which typed letters alone would not.
    QTest::keyClick(memo, Qt::Key_Backspace);
    QCOMPARE(lines(memo), ProgramText);
}

void WindowTest::buttonsAtCreation()
{
    // Before anything runs, only the two ways to begin are enabled: Start and Auto.
    QVERIFY(form->button("bbStart")->isEnabled());
    QVERIFY(!form->button("bbNext")->isEnabled());
    QVERIFY(!form->button("bbStop")->isEnabled());
    QVERIFY(form->button("bbAuto")->isEnabled());
    QVERIFY(!form->button("bbPauseAuto")->isEnabled());
    QCOMPARE(form->NextStep, 0);
    QVERIFY(!form->Auto);
    QCOMPARE(form->x_n, 0);
    QCOMPARE(form->ScreenLineCount(), 0);
}

void WindowTest::codeViewStacksLinesAndNumbers()
{
    QCOMPARE(form->ACodeString.size(), ProgramText.size());
    // Children come in the order they were added to the panel, so pairing numbers[i] with line i
    // relies on the labels being created from top to bottom.
    const QList<QLabel *> numbers =
        form->control(QStringLiteral("NPanel"))->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    // Both counts are checked before the loop indexes the lists; a failed comparison returns from
    // the test.
    QCOMPARE(numbers.size(), ProgramText.size());

    int top = 0;
    for (int i = 0; i < ProgramText.size(); ++i) {
        QLabel *code = form->ACodeString[i];
        QLabel *number = numbers[i];
        QCOMPARE(code->parentWidget()->objectName(), QStringLiteral("CodePanel"));
        QCOMPARE(code->text(), ProgramText[i]);
        QCOMPARE(number->text(), QString::number(i + 1));

        // One row per line, from the top, each number on its line's row.
        QCOMPARE(code->y(), top);
        QCOMPARE(number->y(), code->y());
        QCOMPARE(number->height(), code->height());
        QVERIFY(code->height() >= QFontMetrics(code->font()).height());
        // Adds up the heights so far: with rows of 30 pixels, the third must start at 60.
        top += code->height();

        // The label spans the column, so a marked line is coloured across its full width.
        QCOMPARE(code->width(), form->control(QStringLiteral("CodePanel"))->width());
        QCOMPARE(code->font().pixelSize(), 24);
        QVERIFY(code->font().bold());
        QCOMPARE(code->font().family(), ShownFace(QStringLiteral("Tahoma")));
        QCOMPARE(number->font(), code->font());
        QVERIFY(number->alignment() & Qt::AlignRight);
        QCOMPARE(number->palette().color(QPalette::WindowText), LightGrey);
        QCOMPARE(code->palette().color(QPalette::Window), White);
        // Without this a label does not paint its Window colour, and the yellow mark would stay
        // invisible.
        QVERIFY(code->autoFillBackground());
    }
}

void WindowTest::listingFitsTheColumn()
{
    QWidget *column = form->control(QStringLiteral("CodePanel"));
    // One font serves for all lines, as codeViewStacksLinesAndNumbers() requires the same size,
    // weight and family of each.
    const QFont font = form->ACodeString.first()->font();
    const QFontMetrics metrics(font);
    for (const QString &line : ProgramText)
        QVERIFY2(metrics.horizontalAdvance(line) <= column->width(),
                 qPrintable(QStringLiteral("%1 (%2) is %3 px wide in a %4 px column")
                                .arg(line, QFontInfo(font).family())
                                .arg(metrics.horizontalAdvance(line))
                                .arg(column->width())));
    // bottom() is the last pixel row inside the label, so in a column 442 high it may be at most
    // 441.
    QVERIFY(form->ACodeString.last()->geometry().bottom() < column->height());
}

// Lines count from 1, and 0 stands for no mark. Any k outside 1 to 15 is expected to clear the
// mark rather than keep the old one or move to the nearest line.
void WindowTest::highlightLine_data()
{
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("marked");
    QTest::newRow("first") << 1 << 1;
    QTest::newRow("loop line") << 10 << 10;
    QTest::newRow("last") << 15 << 15;
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("negative") << -3 << 0;
    QTest::newRow("past the end") << 16 << 0;
    QTest::newRow("INT_MAX") << INT_MAX << 0;
    // INT_MIN - 1 overflows, so this row exercises a k that has to be ruled out before it is
    // turned into an index.
    QTest::newRow("INT_MIN") << INT_MIN << 0;
}

void WindowTest::highlightLine()
{
    QFETCH(int, k);
    QFETCH(int, marked);
    form->HighlightLine(7); // a mark that the call must take away
    form->HighlightLine(k);
    QCOMPARE(form->markedLine(), marked);
    for (QLabel *code : std::as_const(form->ACodeString)) {
        // With marked = 0 this asks for index -1, for which value() returns a null pointer; no
        // label equals it, so every line is expected to be white.
        const QColor expected = code == form->ACodeString.value(marked - 1) ? Yellow : White;
        QCOMPARE(code->palette().color(QPalette::Window), expected);
    }
}

void WindowTest::paintCodeBlockIsIndependentOfTheMark()
{
    const QList<QLabel *> numbers =
        form->control(QStringLiteral("NPanel"))->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    auto textColour = [&](int line) {
        return form->ACodeString[line - 1]->palette().color(QPalette::WindowText);
    };

    form->HighlightLine(10);
    form->PaintCodeBlock({8, 9, 10, 11, 12, 13, 300, -1});
    for (int line = 1; line <= 15; ++line)
        QCOMPARE(textColour(line), line >= 8 && line <= 13 ? Blue : Black);
    // The marked line in the block: blue on yellow.
    QCOMPARE(form->ACodeString[9]->palette().color(QPalette::Window), Yellow);
    QCOMPARE(form->markedLine(), 10);

    form->HighlightLine(0);
    QCOMPARE(textColour(10), Blue); // the mark does not touch the text colour

    // An empty block turns the blue lines black again, so each call replaces the earlier block
    // instead of adding to it.
    form->PaintCodeBlock({});
    for (int line = 1; line <= 15; ++line)
        QCOMPARE(textColour(line), Black);
    QCOMPARE(form->markedLine(), 0);

    // Neither the mark nor the block may reach the number column: its texts and colours stay as
    // created.
    for (int i = 0; i < numbers.size(); ++i) {
        QCOMPARE(numbers[i]->text(), QString::number(i + 1));
        QCOMPARE(numbers[i]->palette().color(QPalette::WindowText), LightGrey);
        QCOMPARE(numbers[i]->palette().color(QPalette::Window), White);
    }
}

// Supplies main() with a QApplication, which widgets need. The .moc file is included below because
// the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(WindowTest)
#include "tst_window.moc"
