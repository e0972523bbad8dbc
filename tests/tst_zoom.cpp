// Zoom and full screen from the keyboard, for a projector: the whole window scaled in steps,
// never beyond the screen, kept for the next start; full screen and back.
#include "testform.h"
#include "windowzoom.h"

#include <QDebug>
#include <QHash>
#include <QLayout>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>

// Drives the lesson's window by key presses and checks what zooming does to its size, place,
// fonts, margins, prompt and saved setting. ZoomForm only makes the form's Zoom member reachable,
// so that ZoomTest can read its percentage and scale. Before each test the settings are pointed at
// a temporary folder and cleared, and then a fresh form is built; the order matters, because a new
// form takes its starting zoom from the settings. Expected sizes are worked out from the 852 x 541
// design, and many checks retry, since a window may take its new size only after further events.
class ZoomForm : public TestForm
{
public:
    using TForm1::Zoom;
};

class ZoomTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(Settings.isValid());
        // Affects only QSettings objects made later, so it must come before the form is built;
        // otherwise the test would read and change the user's own settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Settings.path());
        // The folder is shared by all the tests of this object: without clearing, a zoom saved by
        // one test would be the next one's start.
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "digit-sum-lesson",
                  "digit-sum-lesson")
            .clear();
        form = show();
        QVERIFY(form);
    }
    void cleanup() { delete form; }

    void stepsAndBackToTheDesign();
    void neverLargerThanTheScreen();
    void theLastZoomIsKept_data();
    void theLastZoomIsKept();
    void centredAfterEveryStep();
    void escapeOutsideFullScreenDoesNothing();
    void marginsScaleWithTheZoom();
    void fullScreenAndBack();
    void thePromptScalesToo();
    void longValuesFitAtEveryZoom();

private:
    // The caller owns the form. One that cannot be activated is deleted here, because key presses
    // and focus checks need an active window; the caller then gets null, as when no form was made.
    static ZoomForm *show()
    {
        auto *shown = showForm<ZoomForm>();
        if (shown && !shown->activate()) {
            delete shown;
            return nullptr;
        }
        return shown;
    }
    // Control is the default because the zoom keys need it; F11 and Escape are passed with
    // Qt::NoModifier. Events are processed before returning, so work the key has queued gets a
    // chance to run.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QTest::keyClick(form, Qt::Key(key), modifiers);
        QCoreApplication::processEvents();
    }
    QSize sizeOf(const char *name) const { return form->control(name)->size(); }
    int lineHeight() const { return form->ACodeString[0]->height(); }

    QTemporaryDir Settings;
    ZoomForm *form = nullptr;
};

void ZoomTest::stepsAndBackToTheDesign()
{
    // Taken before any zoom, to be compared with the picture after Ctrl+0.
    const QImage design = form->grab().toImage();
    const int designLine = lineHeight();

    press(Qt::Key_Plus);
    QTRY_COMPARE(form->size(), QSize(1065, 676));
    press(Qt::Key_Equal); // the same key without Shift
    QTRY_COMPARE(form->size(), QSize(1278, 812));
    QCOMPARE(form->Zoom->percent(), 150);
    // Everything together: places, fonts, lines, glyphs.
    QCOMPARE(sizeOf("z_n"), QSize(201, 122));
    QCOMPARE(form->control("Label2")->geometry(), QRect(17, 56, 42, 44));
    // 24 px in the design times 1.5; the caption's 60 px below comes from 40 px in the same way.
    QCOMPARE(form->ACodeString[0]->font().pixelSize(), 36);
    QCOMPARE(form->control<QLabel>("z_nCaption")->font().pixelSize(), 60);
    QCOMPARE(form->control<QFrame>("z_nBorder")->lineWidth(), 2);
    QCOMPARE(form->button("bbStart")->iconSize(), QSize(36, 36));
    // Unlike the font's size, the line's height is allowed to differ from the exact product by up
    // to 1.5 px.
    QTRY_VERIFY(qAbs(lineHeight() - designLine * 1.5) <= 1.5);

    press(Qt::Key_Minus);
    QTRY_COMPARE(form->size(), QSize(1065, 676));
    press(Qt::Key_0);
    QTRY_COMPARE(form->size(), QSize(852, 541));
    // Pixel for pixel the design again.
    QTRY_COMPARE(form->grab().toImage(), design);
}

void ZoomTest::neverLargerThanTheScreen()
{
    // The test screen is 1920 x 1080: 175 % (1491 x 947) fits, 200 % (1704 x 1082) would not.
    for (int i = 0; i < 6; ++i)
        press(Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    // The first three presses give 125, 150 and 175 %; the other three must change nothing. The
    // keypad's plus has to work like the main one.
    QTRY_COMPARE(form->size(), QSize(1491, 947));
    QCOMPARE(form->Zoom->percent(), 175);
    for (int i = 0; i < 9; ++i)
        press(Qt::Key_Minus);
    // Three presses lead back to 100 % and the other six must not go below it.
    QTRY_COMPARE(form->size(), QSize(852, 541));
    QCOMPARE(form->Zoom->percent(), 100);
}

// Every step in and out leaves the window in the middle of the screen, the largest one included.
void ZoomTest::centredAfterEveryStep()
{
    const QRect screen = form->screen()->availableGeometry();
    const auto centred = [&] {
        // The frame counts too, not just the contents. One pixel of difference is allowed, as the
        // centre of a rectangle is rounded to whole pixels.
        const QPoint off = form->frameGeometry().center() - screen.center();
        return qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1;
    };
    QTRY_VERIFY(centred());
    QStringList seen;
    for (int key : {Qt::Key_Plus, Qt::Key_Plus, Qt::Key_Plus, Qt::Key_Minus, Qt::Key_Minus,
                    Qt::Key_Plus, Qt::Key_Plus, Qt::Key_0}) {
        press(key);
        const QString where = QStringLiteral("%1 %: %2")
                                  .arg(form->Zoom->percent())
                                  .arg(QDebug::toString(form->frameGeometry()));
        QTRY_VERIFY2(centred(), qPrintable(where));
        seen << QString::number(form->Zoom->percent());
    }
    // Centring alone would also hold if a key did nothing, so the steps really taken are compared
    // as well.
    QCOMPARE(seen.join(u' '), QStringLiteral("125 150 175 150 125 150 175 100"));
}

// Escape belongs to full screen alone: elsewhere it changes nothing, at the start or zoomed.
void ZoomTest::escapeOutsideFullScreenDoesNothing()
{
    // 0 means no key: the first pass runs at the starting size, the second at 125 %.
    for (int zoomKey : {0, int(Qt::Key_Plus)}) {
        if (zoomKey)
            press(zoomKey);
        const QRect before = form->geometry();
        const double scale = form->Zoom->scale();
        // A real key press goes to the focused widget and may pass up to its parents, so Escape is
        // tried there as well as on the form itself.
        for (QWidget *target : {QApplication::focusWidget(), static_cast<QWidget *>(form)}) {
            QVERIFY(target);
            QTest::keyClick(target, Qt::Key_Escape);
            QCoreApplication::processEvents();
            QVERIFY(!form->isFullScreen());
            QVERIFY(!(form->windowState() & Qt::WindowFullScreen));
            QCOMPARE(form->geometry(), before);
            QCOMPARE(form->Zoom->scale(), scale);
        }
    }
}

// The design's margins (around the headings, inside the cells' borders) grow with everything
// else, rounded as places and sizes are.
void ZoomTest::marginsScaleWithTheZoom()
{
    // The margins at 100 %, read before the first key; every later expectation is computed from
    // these.
    QHash<QLayout *, QMargins> design;
    for (QLayout *layout : form->findChildren<QLayout *>())
        if (!layout->objectName().isEmpty()) // the design's, not the parts of Qt's widgets
            design.insert(layout, layout->contentsMargins());
    // If all margins were zero, the comparisons below would hold at any scale and prove nothing.
    const bool anyMargin =
        std::any_of(design.cbegin(), design.cend(), [](const QMargins &m) { return !m.isNull(); });
    QVERIFY(anyMargin);
    for (int key : {Qt::Key_Plus, Qt::Key_Plus, Qt::Key_Plus, Qt::Key_0}) {
        press(key);
        const double scale = form->Zoom->scale();
        for (auto it = design.cbegin(); it != design.cend(); ++it) {
            const QMargins &m = it.value();
            // Rounded from the design's value, not from the previous step's, so errors do not add
            // up: a margin of 1 at 150 % is 1.5, rounded to 2, while going on from the 1 of 125 %
            // would give 1.2, rounded to 1.
            const QMargins expected(qRound(m.left() * scale), qRound(m.top() * scale),
                                    qRound(m.right() * scale), qRound(m.bottom() * scale));
            QVERIFY2(
                it.key()->contentsMargins() == expected,
                qPrintable(QStringLiteral("%1 of %2 at %3 %: %4")
                               .arg(it.key()->objectName(), it.key()->parentWidget()->objectName())
                               .arg(form->Zoom->percent())
                               .arg(QDebug::toString(it.key()->contentsMargins()))));
        }
    }
}

void ZoomTest::theLastZoomIsKept_data()
{
    QTest::addColumn<QVariant>("saved");
    QTest::addColumn<int>("percent");
    QTest::newRow("125") << QVariant(125) << 125;
    QTest::newRow("150 as text") << QVariant("150") << 150;
    // Too large a step is lowered to the largest that fits, whereas a value that is no step at all
    // falls back to 100 %, not to the nearest step.
    QTest::newRow("more than the screen") << QVariant(300) << 175;
    QTest::newRow("not a step") << QVariant(130) << 100;
    QTest::newRow("a fraction") << QVariant("150.5") << 100;
    QTest::newRow("negative") << QVariant(-125) << 100;
    QTest::newRow("words") << QVariant("огромный") << 100;
    QTest::newRow("empty") << QVariant("") << 100;
}

void ZoomTest::theLastZoomIsKept()
{
    QFETCH(QVariant, saved);
    QFETCH(int, percent);
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "digit-sum-lesson", "digit-sum-lesson")
        .setValue("zoom", saved);
    // The zoom is read when a form starts, so a new one is needed to see the saved value. It is
    // stored in the same member, and cleanup() deletes it.
    delete form;
    form = show();
    QVERIFY(form);
    QCOMPARE(form->Zoom->percent(), percent);
    // Dividing by 100.0 keeps the fraction for rounding: at 175 % the height is 946.75, so 947,
    // where whole-number division would give 946.
    QCOMPARE(form->size(), QSize(qRound(852 * percent / 100.0), qRound(541 * percent / 100.0)));
}

void ZoomTest::fullScreenAndBack()
{
    press(Qt::Key_Plus);
    QTRY_COMPARE(form->size(), QSize(1065, 676));
    press(Qt::Key_F11, Qt::NoModifier);
    QTRY_VERIFY(form->isFullScreen());
    // The lesson as large as fits 1920 x 1080, centred: about twice the design.
    const double fit = 1080.0 / 541;
    // The height is the tighter limit: 1080 / 541 is about 1.996, while 1920 / 852 is about 2.254.
    // This scale is not one of the zoom steps.
    QCOMPARE(form->Zoom->scale(), fit);
    QWidget *lesson = form->control("PageControl1");
    QTRY_COMPARE(lesson->size(), QSize(qRound(852 * fit), 1080));
    // The lesson is 1701 px wide, which leaves 219 px of the screen to share between its two
    // sides.
    QTRY_VERIFY(qAbs(lesson->geometry().center().x() - form->rect().center().x()) <= 1);
    press(Qt::Key_Plus); // no zoom in full screen
    QCOMPARE(form->Zoom->scale(), fit);

    press(Qt::Key_F11, Qt::NoModifier);
    QTRY_VERIFY(!form->isFullScreen());
    // Leaving full screen brings back the 125 % set before it, not the design's size.
    QTRY_COMPARE(form->size(), QSize(1065, 676));

    press(Qt::Key_F11, Qt::NoModifier);
    QTRY_VERIFY(form->isFullScreen());
    press(Qt::Key_Escape, Qt::NoModifier);
    QTRY_VERIFY(!form->isFullScreen());
    QTRY_COMPARE(form->size(), QSize(1065, 676));
    // Escape outside full screen does nothing of the sort.
    press(Qt::Key_Escape, Qt::NoModifier);
    QCOMPARE(form->size(), QSize(1065, 676));
}

void ZoomTest::thePromptScalesToo()
{
    press(Qt::Key_Plus);
    press(Qt::Key_Plus);
    QTRY_COMPARE(form->Zoom->percent(), 150);
    PromptDriver driver;
    int pixels = 0;
    // Handles the first prompt: notes its font while it is open, then cancels it. The typed 5
    // below answers the second one, so the two must be set up in this order.
    driver.custom([&pixels](QDialog *dialog) {
        pixels = dialog->font().pixelSize();
        QTest::keyClick(dialog->findChild<QLineEdit *>("Value"), Qt::Key_Escape);
    });
    driver.type(QStringLiteral("5")); // Escape only cancels: the prompt opens again
    form->button("bbStart")->click();
    form->next();
    QCOMPARE(pixels, 24); // 16 px at 150 %
    // A single line: the cancelled prompt has left nothing on the screen.
    QCOMPARE(form->screenLines(), QStringList{QStringLiteral("Введите N: 5")});
}

// The cells shrink a long value's font to show it whole, at every zoom.
void ZoomTest::longValuesFitAtEveryZoom()
{
    // The longest text an int can give, 11 characters, so that the font has to shrink.
    form->ShowValue(form->cell("z_n"), QStringLiteral("-2147483648"), true);
    auto *caption = form->control<QLabel>("z_nCaption");
    const int atDesign = caption->font().pixelSize();
    // 40 px is the caption's full size in the design; a smaller font shows that the shrinking has
    // really taken place.
    QVERIFY(atDesign < 40);
    for (int key : {Qt::Key_Plus, Qt::Key_Plus, Qt::Key_Plus, Qt::Key_Minus, Qt::Key_0}) {
        press(key);
        // Measured with the font now in use, since a font merely scaled and rounded could come out
        // slightly too wide for the cell.
        const int width = QFontMetrics(caption->font()).horizontalAdvance(caption->text());
        QVERIFY2(width <= caption->maximumWidth(),
                 qPrintable(QString::number(form->Zoom->percent())));
        // As large as at the design's size, zoomed: the same share of the cell.
        QVERIFY(qAbs(caption->font().pixelSize() - atDesign * form->Zoom->scale()) <= 2);
    }
}

QTEST_MAIN(ZoomTest)
#include "tst_zoom.moc"
