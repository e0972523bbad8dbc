// Memory cells, the screen and the prompt for N.
#include "colours.h"
#include "testform.h"

#include <QAccessible>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>

// Drives the form's own methods for memory cells, the screen and the prompt, then reads back what
// the widgets really show: palette colours, texts, drawn pixels and accessible names. Qt Test runs
// init and cleanup around each test and each data row, so each starts with a new form and no state
// passes between them; the _data slots fill the rows for the slot of the same name. Cell and
// screen calls are checked directly, with events processed first where scrolling is concerned. The
// prompt answers through a signal instead, so a PromptDriver and a signal spy must be in place
// before InputQuery is called.
class ViewsTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        form = showForm();
        // Without a form this check ends init, and Qt Test then leaves the test itself out, so the
        // tests may use form without checking it.
        QVERIFY(form);
        // Taken from the form's palette and not written as a fixed colour, so the comparisons hold
        // under whatever palette the desktop gives.
        normal = form->palette().color(QPalette::ToolTipBase);
    }
    // Also runs after a failed init; deleting a null form does nothing.
    void cleanup() { delete form; }

    void cellStates_data();
    void cellStates();
    void cellsStartUnknownAndReset();
    void cellShowsEveryValueWhole_data();
    void cellShowsEveryValueWhole();
    void screenOperations();
    void appendToLastLine_data();
    void appendToLastLine();
    void screenFollowsNewestLine();
    void prompt_data();
    void prompt();
    void promptHoldsAtMost255Characters();
    void screenReaderHearsValues();
    void paintingARecord();

private:
    // Owned by the test: made in init, deleted in cleanup.
    TestForm *form = nullptr;
    // Background of a cell that is neither read nor changed.
    QColor normal;
};

// Each row: a cell is put into a first state, then an operation is applied; the colour it ends
// with.
void ViewsTest::cellStates_data()
{
    // State codes: -1 is read (orange), 0 is normal, 1 is changed (yellow).
    QTest::addColumn<int>("before");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("expected"); // read, normal, changed

    QTest::newRow("normal, read") << 0 << "state -1"
                                  << "read";
    QTest::newRow("read, normal") << -1 << "state 0"
                                  << "normal";
    QTest::newRow("normal, changed") << 0 << "state 1"
                                     << "changed";
    // A code outside -1..1 must leave the cell as it was. This row and the next begin from a
    // coloured cell, so a fall back to normal would show.
    QTest::newRow("read, state 2 ignored") << -1 << "state 2"
                                           << "read";
    QTest::newRow("changed, state -2 ignored") << 1 << "state -2"
                                               << "changed";
    QTest::newRow("changed, MarkRead") << 1 << "MarkRead"
                                       << "read";
    QTest::newRow("read, MarkNormal") << -1 << "MarkNormal"
                                      << "normal";
    QTest::newRow("read, MarkChanged") << -1 << "MarkChanged"
                                       << "changed";
    // ShowValue with false changes only the text and keeps the colour, whichever it was; only true
    // turns the cell yellow.
    QTest::newRow("read, ShowValue unchanged") << -1 << "ShowValue false"
                                               << "read";
    QTest::newRow("normal, ShowValue unchanged") << 0 << "ShowValue false"
                                                 << "normal";
    QTest::newRow("read, ShowValue changed") << -1 << "ShowValue true"
                                             << "changed";
}

void ViewsTest::cellStates()
{
    QFETCH(int, before);
    QFETCH(QString, operation);
    QFETCH(QString, expected);

    for (const QString name : {"z_n", "z_a", "z_s"}) {
        QFrame *cell = form->cell(name);
        // Sets the starting colour explicitly, so the row does not depend on the state a new form
        // gives its cells.
        form->SetCellState(cell, before);
        // The prefix "state " is six characters long, so "state -1" leaves "-1" and SetCellState
        // gets the number -1.
        if (operation.startsWith("state "))
            form->SetCellState(cell, operation.mid(6).toInt());
        else if (operation == "MarkRead")
            form->MarkRead(cell);
        else if (operation == "MarkNormal")
            form->MarkNormal(cell);
        else if (operation == "MarkChanged")
            form->MarkChanged(cell);
        else if (operation.startsWith("ShowValue"))
            form->ShowValue(cell, QStringLiteral("-2147483648"), operation.endsWith("true"));

        const QColor colour = expected == "read"      ? Colour::Orange
                              : expected == "changed" ? Colour::Yellow
                                                      : normal;
        QCOMPARE(form->background(name), colour);
        if (operation.startsWith("ShowValue"))
            QCOMPARE(form->caption(name), QStringLiteral("-2147483648"));
    }
}

void ViewsTest::cellsStartUnknownAndReset()
{
    for (const QString name : {"z_n", "z_a", "z_s"}) {
        QCOMPARE(form->caption(name), QStringLiteral("?!"));
        QCOMPARE(form->background(name), normal);
        // Without this flag a child widget does not fill itself with its palette's background, so
        // the colour would be set but not seen.
        QVERIFY(form->cell(name)->autoFillBackground());
        form->ShowValue(form->cell(name), QStringLiteral("7"), true);
    }
    // The loop above left all three cells yellow with "7"; this one turns orange, so the reset has
    // to clear both colours as well as the texts.
    form->MarkRead(form->cell("z_a"));
    form->ResetCells();
    for (const QString name : {"z_n", "z_a", "z_s"}) {
        QCOMPARE(form->caption(name), QStringLiteral("?!"));
        QCOMPARE(form->background(name), normal);
    }
    auto *caption = form->control<QLabel>("z_nCaption");
    QCOMPARE(caption->font().pixelSize(), 40);
    QVERIFY(caption->font().bold());
    QCOMPARE(caption->palette().color(QPalette::WindowText), Colour::Maroon);
    QVERIFY(caption->alignment() & Qt::AlignHCenter);
}

// Makes a value for each length from 1 to 11 characters, with and without a minus where that fits.
// Length 3 gives "214" and "-21"; length 11 exists only as "-2147483648", the longest 32-bit
// number.
void ViewsTest::cellShowsEveryValueWhole_data()
{
    QTest::addColumn<QString>("value");
    const QString digits = QStringLiteral("2147483648");
    for (int length = 1; length <= 11; ++length) {
        if (length <= 10) {
            // Ten digits cut from the string would be 2147483648, one more than the largest 32-bit
            // signed number, so the largest itself is used.
            const QString positive =
                length == 10 ? QStringLiteral("2147483647") : digits.left(length);
            QTest::newRow(qPrintable(positive)) << positive;
        }
        if (length >= 2) {
            // The minus takes one of the characters, hence one digit fewer.
            const QString negative = u'-' + digits.left(length - 1);
            QTest::newRow(qPrintable(negative)) << negative;
        }
    }
}

// Drawn for real: nothing of the value may touch the columns just inside the cell's border, and
// the value stands in the middle.
void ViewsTest::cellShowsEveryValueWhole()
{
    QFETCH(QString, value);
    QFrame *cell = form->cell("z_n");
    form->ShowValue(cell, value, false);
    auto *caption = form->control<QLabel>("z_nCaption");
    // Up to five characters must fit at the design's size; for longer values the size is left
    // open, and only the drawn result below is judged.
    if (value.size() <= 5)
        QCOMPARE(caption->font().pixelSize(), 40); // as designed
    // The cell for a still shows its first text, so it serves as the model: fitting a long value
    // may change the size of the font, not its family or weight.
    QCOMPARE(caption->font().family(), form->control<QLabel>("z_aCaption")->font().family());
    QVERIFY(caption->font().bold());

    // Renders the label into an image, so the check rests on pixels and not on font metrics.
    // Widget coordinates are used as pixel coordinates below, which needs a device pixel ratio of
    // 1.
    const QImage image = caption->grab().toImage();
    const QRect inside = caption->contentsRect();
    // ShowValue was called with false, so the cell still has its normal background, and a pixel of
    // another colour, smoothed edges included, counts as ink.
    const QRgb ground = normal.rgb();
    // The limits start at the opposite edges, so the first ink pixel found sets both of them.
    int left = inside.right(), right = inside.left();
    for (int x = inside.left(); x <= inside.right(); ++x) {
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            if (image.pixel(x, y) == ground)
                continue;
            left = qMin(left, x);
            right = qMax(right, x);
        }
    }
    const QString ink = QStringLiteral("%1 at %2 px: ink from x = %3 to %4 inside %5..%6")
                            .arg(value)
                            .arg(caption->font().pixelSize())
                            .arg(left)
                            .arg(right)
                            .arg(inside.left())
                            .arg(inside.right());
    // Strict on both sides: a value cut off at an edge would leave ink in the first or last
    // column.
    QVERIFY2(left > inside.left() && right < inside.right(), qPrintable(ink));
    // Comparing sums avoids halves: the difference is twice the distance between the two middles,
    // so 4 allows 2 pixels. Ink from 20 to 75 inside 1..98 gives 95 against 99, which just passes.
    QVERIFY2(qAbs((left + right) - (inside.left() + inside.right())) <= 4, qPrintable(ink));
}

void ViewsTest::screenOperations()
{
    auto *screen = form->control<QPlainTextEdit>("mOut");
    QVERIFY(screen->isReadOnly());
    QCOMPARE(screen->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(screen->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(screen->palette().color(QPalette::Base), QColor(255, 251, 240));
    QCOMPARE(screen->font().pixelSize(), 27);
    QVERIFY(screen->font().bold());
    // An empty text edit still holds one empty block, so the form's count has to tell no lines at
    // all from one empty line.
    QCOMPARE(form->ScreenLineCount(), 0);
    QVERIFY(screen->toPlainText().isEmpty());

    form->AddScreenLine(QStringLiteral("first"));
    // An empty line counts as a line of its own; it is the gap between the two line breaks in the
    // text expected below.
    form->AddScreenLine(QString());
    form->AddScreenLine(QStringLiteral("third"));
    QCOMPARE(form->ScreenLineCount(), 3);
    QCOMPARE(form->screenLines(), QStringList({"first", "", "third"}));
    QCOMPARE(screen->toPlainText(), QStringLiteral("first\n\nthird"));

    form->SetScreenLine(1, QStringLiteral("second"));
    form->SetScreenLine(3, QStringLiteral("out of range"));
    form->SetScreenLine(-1, QStringLiteral("out of range"));
    QCOMPARE(form->screenLines(), QStringList({"first", "second", "third"}));
    QCOMPARE(form->ScreenLine(1), QStringLiteral("second"));

    form->ClearScreen();
    QCOMPARE(form->ScreenLineCount(), 0);
    QVERIFY(screen->toPlainText().isEmpty());
}

void ViewsTest::appendToLastLine_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("ordinary last line")
        << QStringList{"one", "two"} << "42" << QStringList{"one", "two42"};
    // The spaces typed before the number are kept: one from the prompt line and two from the text
    // make three.
    QTest::newRow("the prompt line")
        << QStringList{"Введите N: "} << "  42" << QStringList{"Введите N:   42"};
    // With no last line to extend, the text becomes the first line.
    QTest::newRow("empty screen") << QStringList{} << "42" << QStringList{"42"};
    // An empty last line is still the last line; the text must not join the "a" above it.
    QTest::newRow("empty last line") << QStringList{"a", ""} << "b" << QStringList{"a", "b"};
}

void ViewsTest::appendToLastLine()
{
    QFETCH(QStringList, before);
    QFETCH(QString, text);
    QFETCH(QStringList, after);
    for (const QString &line : before)
        form->AddScreenLine(line);
    form->AppendToLastScreenLine(text);
    QCOMPARE(form->screenLines(), after);
    // The widget's text is compared as well as the form's lines, so the two cannot drift apart
    // unnoticed.
    QCOMPARE(form->control<QPlainTextEdit>("mOut")->toPlainText(), after.join('\n'));
}

void ViewsTest::screenFollowsNewestLine()
{
    auto *screen = form->control<QPlainTextEdit>("mOut");
    for (int i = 0; i < 40; ++i)
        form->AddScreenLine(QStringLiteral("line %1").arg(i));
    // Lets pending layout and scrolling events run before the scroll bar is read.
    QCoreApplication::processEvents();
    QScrollBar *bar = screen->verticalScrollBar();
    // Forty lines must overflow the view; if they did not, value and maximum would both be 0 and
    // the next check would prove nothing.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    // Scrolled away to the top, the view must come back to the end even when the last line only
    // grows and no line is added.
    bar->setValue(0);
    form->AppendToLastScreenLine(QStringLiteral(" more"));
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), bar->maximum());
}

void ViewsTest::prompt_data()
{
    QTest::addColumn<QString>("passedIn");
    QTest::addColumn<QString>("answer"); // "type:TEXT", "escape" or "close"
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("returned");
    QTest::newRow("type and Enter") << ""
                                    << "type:42" << true << "42";
    // The old text is selected, so typing replaces "17" and does not extend it; the leading space
    // is returned untrimmed.
    QTest::newRow("typing replaces the selected text") << "17"
                                                       << "type: -5" << true << " -5";
    QTest::newRow("Enter keeps the pre-filled text") << "17"
                                                     << "enter" << true << "17";
    // A refused prompt returns false together with the text passed in, not an empty one.
    QTest::newRow("Escape") << "17"
                            << "escape" << false << "17";
    QTest::newRow("closed") << "abc"
                            << "close" << false << "abc";
}

void ViewsTest::prompt()
{
    QFETCH(QString, passedIn);
    QFETCH(QString, answer);
    QFETCH(bool, ok);
    QFETCH(QString, returned);

    // Set up before the prompt opens, so that the driver is ready to answer it.
    PromptDriver driver;
    if (answer.startsWith("type:"))
        driver.type(answer.mid(5));
    else if (answer == "enter")
        driver.custom(
            [](QDialog *d) { QTest::keyClick(d->findChild<QLineEdit *>("Value"), Qt::Key_Enter); });
    else if (answer == "escape")
        driver.escape();
    else
        driver.close();

    // The main window takes no input while the prompt is open.
    bool windowBlocked = false;
    // Runs when the event loop next turns, after InputQuery has been called below.
    QTimer::singleShot(0, this, [&] {
        windowBlocked = !form->isActiveWindow() || QApplication::activeModalWidget() != nullptr;
    });

    // Created before InputQuery, so the answer cannot be missed.
    QSignalSpy answers(form, &TForm1::PromptAnswered);
    form->InputQuery(passedIn);
    // Keeps the event loop turning until the answer arrives; the prompt, the driver and the timer
    // above depend on it.
    QTRY_COMPARE(answers.size(), 1);
    QCOMPARE(answers.first().at(0).toBool(), ok);
    QCOMPARE(answers.first().at(1).toString(), returned);
    QVERIFY(driver.done());
    QVERIFY(!openPrompt());
    QVERIFY(windowBlocked);

    QCOMPARE(driver.seen.size(), 1);
    const PromptDriver::Seen &seen = driver.seen.first();
    QCOMPARE(seen.prefilled, passedIn);
    QVERIFY(seen.allSelected);
    QCOMPARE(seen.title, QStringLiteral("Ввод целого числа"));
    QVERIFY(seen.centred);
}

void ViewsTest::promptHoldsAtMost255Characters()
{
    PromptDriver driver;
    // Stays empty if the driver's function never runs, so the comparison with "255" at the end
    // fails in that case too.
    QString length;
    driver.custom([&](QDialog *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>("Value");
        // 45 characters more than the limit; the edit line must drop the surplus while typing.
        QTest::keyClicks(edit, QString(300, u'9'));
        length = QString::number(edit->text().size());
        // The label is examined after Return has answered the prompt, so the dialog must not be
        // destroyed during the key press itself.
        QTest::keyClick(edit, Qt::Key_Return);
        // The prompt label stands beside the edit line.
        auto *label = dialog->findChild<QLabel *>("Prompt");
        QCOMPARE(label->text(), QStringLiteral("Введите N: "));
        QVERIFY(label->geometry().right() < edit->geometry().left());
        // Compares the vertical middles in whole pixels: a label at y 10, 21 high, and an edit
        // line at y 8, 24 high, both give 20.
        QCOMPARE(label->y() + label->height() / 2, edit->y() + edit->height() / 2);
    });
    QSignalSpy answers(form, &TForm1::PromptAnswered);
    form->InputQuery(QString());
    QTRY_COMPARE(answers.size(), 1);
    QCOMPARE(driver.seen.first().maxLength, 255);
    QCOMPARE(length, QStringLiteral("255"));
    QCOMPARE(answers.first().at(1).toString(), QString(255, u'9'));
}

void ViewsTest::screenReaderHearsValues()
{
    // Roles that let a screen reader follow the focus inside the window.
    const QPair<const char *, QAccessible::Role> roles[] = {
        {"Form1", QAccessible::Window},  {"Panel2", QAccessible::Grouping},
        {"z_n", QAccessible::Grouping},  {"z_nCaption", QAccessible::StaticText},
        {"bbNext", QAccessible::Button}, {"mOut", QAccessible::EditableText},
    };
    for (const auto &[name, role] : roles) {
        // Form1 is the window itself, so it is not looked up among the controls.
        QWidget *widget = qstrcmp(name, "Form1") == 0 ? form : form->control(name);
        QCOMPARE(QAccessible::queryAccessibleInterface(widget)->role(), role);
    }

    // Only n gets a value; the captions of a and s must still be read as "?!".
    form->ShowValue(form->cell("z_n"), QStringLiteral("42"), true);
    // What the accessible interface of one control must report. An empty description means that it
    // is not compared.
    struct Expected {
        const char *control;
        QString name;
        QString description;
    };
    // For a cell the name carries the value and the description says which variable it belongs to.
    const Expected expected[] = {
        {"z_nCaption", "42", "Переменная n"}, {"z_aCaption", "?!", "Переменная a"},
        {"z_sCaption", "?!", "Переменная s"}, {"mOut", "Экран", ""},
        {"Memo1", "Текст программы", ""},
    };
    for (const Expected &e : expected) {
        QAccessibleInterface *face =
            QAccessible::queryAccessibleInterface(form->control(e.control));
        QVERIFY2(face, e.control);
        QCOMPARE(face->text(QAccessible::Name), e.name);
        if (!e.description.isEmpty())
            QCOMPARE(face->text(QAccessible::Description), e.description);
    }
}

// A record shown gives the design's colours and texts; the next record, painted over it, leaves
// nothing of the first behind (only what changed is painted).
void ViewsTest::paintingARecord()
{
    using namespace Colour;
    LessonState first;
    first.markedLine = 10;
    first.blueLines = {8, 9, 10, 11, 12, 13};
    // The three cells take the three states once each, and the second record gives each cell
    // another state and another text, so each must be repainted.
    first.cells = {{{QStringLiteral("4"), -1}, {QStringLiteral("2"), 1}, {QStringLiteral("0"), 0}}};
    first.screen = {QStringLiteral("Введите N: 42"), QStringLiteral("second")};
    LessonState second;
    // No blue lines here, so all six of the first record must turn black again; the mark moves
    // from 10 to 14 and the screen loses its second line.
    second.markedLine = 14;
    second.cells = {
        {{QStringLiteral("?!"), 0}, {QStringLiteral("-2147483648"), -1}, {QStringLiteral("6"), 1}}};
    second.screen = {QStringLiteral("Введите N: 42")};

    const QHash<int, QColor> cellColours = {{-1, Orange}, {0, normal}, {1, Yellow}};
    // The order matters: the second record is painted on the same form straight after the first,
    // which is what shows up leftovers.
    for (const LessonState *record : {&first, &second}) {
        form->ShowState(*record);
        for (int line = 1; line <= 15; ++line) {
            const QPalette colours = form->ACodeString[line - 1]->palette();
            QCOMPARE(colours.color(QPalette::Window), line == record->markedLine ? Yellow : White);
            QCOMPARE(colours.color(QPalette::WindowText),
                     record->blueLines.contains(line) ? Blue : Black);
        }
        for (std::size_t i = 0; i < Cells::Count; ++i) {
            const QString panel = QLatin1String(Cells::All[i].panel);
            QCOMPARE(form->caption(panel), record->cells[i].shown);
            QCOMPARE(form->background(panel), cellColours.value(record->cells[i].state));
        }
        QCOMPARE(form->control<QPlainTextEdit>(QStringLiteral("mOut"))->toPlainText(),
                 record->screen.join(u'\n'));
        QCOMPARE(form->recordDiffers(), QString());
    }
}

// Supplies main() with a QApplication. The moc output is included after it because the Q_OBJECT
// class is declared in this source file and not in a header.
QTEST_MAIN(ViewsTest)
#include "tst_views.moc"
