// Zoom and full screen from the keyboard, for a projector: the whole window scaled in steps,
// never beyond the screen, kept for the next start; full screen and back.
#include "testform.h"
#include "windowzoom.h"

#include "settings.h"
#include <QDebug>
#include <QHash>
#include <QLayout>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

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
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Settings.path());
        LessonSettings::Open().clear();
        form = show();
        QVERIFY(form);
    }
    void cleanup() { delete form; }

    void stepsAndBackToTheDesign();
    void neverLargerThanTheScreen();
    void plusStopsAtTheLargestThatFits();
    void theLastZoomIsKept_data();
    void theLastZoomIsKept();
    void centredAfterEveryStep();
    void escapeOutsideFullScreenDoesNothing();
    void marginsScaleWithTheZoom();
    void fullScreenAndBack();
    void zoomKeysDoNothingInFullScreen_data();
    void zoomKeysDoNothingInFullScreen();
    void thePromptScalesToo();
    void longValuesFitAtEveryZoom();
    void onAPageTheWindowFits_data();
    void onAPageTheWindowFits();
    void onAPagePlusShowsSomething_data();
    void onAPagePlusShowsSomething();
    void onAPageAtTheLargestPlusSaysSo();

private:
    static ZoomForm *show()
    {
        auto *shown = showForm<ZoomForm>();
        if (shown && !shown->activate()) {
            delete shown;
            return nullptr;
        }
        return shown;
    }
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
    QCOMPARE(form->ACodeString[0]->font().pixelSize(), 36);
    QCOMPARE(form->control<QLabel>("z_nCaption")->font().pixelSize(), 60);
    QCOMPARE(form->control<QFrame>("z_nBorder")->lineWidth(), 2);
    QCOMPARE(form->button("bbStart")->iconSize(), QSize(36, 36));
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
    QSignalSpy notes(form->Zoom, &WindowZoom::note);
    for (int i = 0; i < 6; ++i)
        press(Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    QTRY_COMPARE(form->size(), QSize(1491, 947));
    QCOMPARE(form->Zoom->percent(), 175);
    QCOMPARE(notes.count(), 0); // the desktop stays quiet, as it always has
    for (int i = 0; i < 9; ++i)
        press(Qt::Key_Minus);
    QTRY_COMPARE(form->size(), QSize(852, 541));
    QCOMPARE(form->Zoom->percent(), 100);
}

// Ctrl+Plus climbs the steps as far as the window fits the screen, then stays; Ctrl+Minus comes
// back down. On the projector that is 175 %, on a 3840 x 2160 screen the last step, 300 %.
void ZoomTest::plusStopsAtTheLargestThatFits()
{
    const QRect screen = form->screen()->availableGeometry();
    const QString up = screen.size() == QSize(1920, 1080)   ? "125 150 175 175 175 175 175 175"
                       : screen.size() == QSize(3840, 2160) ? "125 150 175 200 250 300 300 300"
                                                            : QString();
    QVERIFY2(!up.isEmpty(),
             qPrintable("a screen the test does not know: " + QDebug::toString(screen.size())));
    QStringList seen;
    const auto step = [&](int key) {
        press(key);
        const double scale = form->Zoom->percent() / 100.0;
        QTRY_COMPARE(form->size(), QSize(qRound(852 * scale), qRound(541 * scale)));
        QVERIFY2(screen.contains(form->frameGeometry()),
                 qPrintable(QDebug::toString(form->frameGeometry())));
        seen << QString::number(form->Zoom->percent());
    };
    for (int i = 0; i < 8; ++i)
        step(Qt::Key_Plus);
    QCOMPARE(seen.join(u' '), up);
    seen.clear();
    for (int i = 0; i < 7; ++i)
        step(Qt::Key_Minus);
    const QString top = up.section(u' ', -1);
    QCOMPARE(seen.join(u' '),
             top == "300" ? "250 200 175 150 125 100 100" : "150 125 100 100 100 100 100");
}

// Every step in and out leaves the window in the middle of the screen, the largest one included.
void ZoomTest::centredAfterEveryStep()
{
    const QRect screen = form->screen()->availableGeometry();
    const auto centred = [&] {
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
    QCOMPARE(seen.join(u' '), QStringLiteral("125 150 175 150 125 150 175 100"));
}

// Escape belongs to full screen alone: elsewhere it changes nothing, at the start or zoomed.
void ZoomTest::escapeOutsideFullScreenDoesNothing()
{
    for (int zoomKey : {0, int(Qt::Key_Plus)}) {
        if (zoomKey)
            press(zoomKey);
        const QRect before = form->geometry();
        const double scale = form->Zoom->scale();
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
    QHash<QLayout *, QMargins> design;
    for (QLayout *layout : form->findChildren<QLayout *>())
        if (!layout->objectName().isEmpty()) // the design's, not the parts of Qt's widgets
            design.insert(layout, layout->contentsMargins());
    const bool anyMargin =
        std::any_of(design.cbegin(), design.cend(), [](const QMargins &m) { return !m.isNull(); });
    QVERIFY(anyMargin);
    for (int key : {Qt::Key_Plus, Qt::Key_Plus, Qt::Key_Plus, Qt::Key_0}) {
        press(key);
        const double scale = form->Zoom->scale();
        for (auto it = design.cbegin(); it != design.cend(); ++it) {
            const QMargins &m = it.value();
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
    LessonSettings::Open().setValue("zoom", saved);
    delete form;
    form = show();
    QVERIFY(form);
    QCOMPARE(form->Zoom->percent(), percent);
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
    QCOMPARE(form->Zoom->scale(), fit);
    QWidget *lesson = form->control("PageControl1");
    QTRY_COMPARE(lesson->size(), QSize(qRound(852 * fit), 1080));
    QTRY_VERIFY(qAbs(lesson->geometry().center().x() - form->rect().center().x()) <= 1);
    press(Qt::Key_Plus); // no zoom in full screen
    QCOMPARE(form->Zoom->scale(), fit);

    press(Qt::Key_F11, Qt::NoModifier);
    QTRY_VERIFY(!form->isFullScreen());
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

// Full screen is already as large as the screen allows: the zoom keys leave it as it is (Ctrl+0
// would otherwise leave it as a small framed window), and F11 then returns to the zoom chosen.
void ZoomTest::zoomKeysDoNothingInFullScreen_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    const int ctrl = Qt::ControlModifier;
    const int keypad = Qt::ControlModifier | Qt::KeypadModifier;
    QTest::newRow("Ctrl+0") << int(Qt::Key_0) << ctrl;
    QTest::newRow("Ctrl+Minus") << int(Qt::Key_Minus) << ctrl;
    QTest::newRow("Ctrl+Plus") << int(Qt::Key_Plus) << ctrl;
    QTest::newRow("keypad Ctrl+0") << int(Qt::Key_0) << keypad;
    QTest::newRow("keypad Ctrl+Minus") << int(Qt::Key_Minus) << keypad;
}

void ZoomTest::zoomKeysDoNothingInFullScreen()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    press(Qt::Key_Plus);
    QTRY_COMPARE(form->size(), QSize(1065, 676));
    press(Qt::Key_F11, Qt::NoModifier);
    QTRY_VERIFY(form->isFullScreen());
    const QSize screen = form->screen()->geometry().size();
    QTRY_COMPARE(form->size(), screen);
    const double fit = form->Zoom->scale();
    QWidget *lesson = form->control("PageControl1");
    const QSize full = lesson->size();

    press(key, Qt::KeyboardModifiers(modifiers));
    QCoreApplication::processEvents();
    QVERIFY(form->isFullScreen());
    QCOMPARE(form->Zoom->scale(), fit);
    QCOMPARE(form->Zoom->percent(), 125);
    QCOMPARE(form->size(), screen);
    QCOMPARE(lesson->size(), full);

    press(Qt::Key_F11, Qt::NoModifier);
    QTRY_VERIFY(!form->isFullScreen());
    QTRY_COMPARE(form->size(), QSize(1065, 676));
}

void ZoomTest::thePromptScalesToo()
{
    press(Qt::Key_Plus);
    press(Qt::Key_Plus);
    QTRY_COMPARE(form->Zoom->percent(), 150);
    PromptDriver driver;
    int pixels = 0;
    driver.custom([&pixels](QDialog *dialog) {
        pixels = dialog->font().pixelSize();
        QTest::keyClick(dialog->findChild<QLineEdit *>("Value"), Qt::Key_Escape);
    });
    driver.type(QStringLiteral("5")); // Escape only cancels: the prompt opens again
    form->button("bbStart")->click();
    form->next();
    QCOMPARE(pixels, 24); // 16 px at 150 %
    QCOMPARE(form->screenLines(), QStringList{QStringLiteral("Введите N: 5")});
}

// The cells shrink a long value's font to show it whole, at every zoom.
void ZoomTest::longValuesFitAtEveryZoom()
{
    form->ShowValue(form->cell("z_n"), QStringLiteral("-2147483648"), true);
    auto *caption = form->control<QLabel>("z_nCaption");
    const int atDesign = caption->font().pixelSize();
    QVERIFY(atDesign < 40);
    for (int key : {Qt::Key_Plus, Qt::Key_Plus, Qt::Key_Plus, Qt::Key_Minus, Qt::Key_0}) {
        press(key);
        const int width = QFontMetrics(caption->font()).horizontalAdvance(caption->text());
        QVERIFY2(width <= caption->maximumWidth(),
                 qPrintable(QString::number(form->Zoom->percent())));
        // As large as at the design's size, zoomed: the same share of the cell.
        QVERIFY(qAbs(caption->font().pixelSize() - atDesign * form->Zoom->scale()) <= 2);
    }
}

// In a web page the browser's window is the screen: a window that does not fit it at the zoom
// chosen shrinks until it does, with its frame, but not below 60 %.
void ZoomTest::onAPageTheWindowFits_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<QSize>("room");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<double>("expected");
    const QSize frame(8, 30); // a browser's frame: a border and a title bar
    QTest::newRow("large screen") << 100 << QSize(1920, 980) << frame << 1.0;
    QTest::newRow("large screen, 150 %") << 150 << QSize(1920, 980) << frame << 1.5;
    QTest::newRow("200 %, too high") << 200 << QSize(1280, 756) << frame << (756 - 30) / 541.0;
    QTest::newRow("1366 x 768 at 125 %") << 100 << QSize(1093, 470) << frame << (470 - 30) / 541.0;
    QTest::newRow("1024 x 600") << 100 << QSize(1024, 480) << frame << (480 - 30) / 541.0;
    QTest::newRow("narrow") << 125 << QSize(700, 900) << frame << (700 - 8) / 852.0;
    QTest::newRow("exactly 60 %") << 100 << QSize(519, 355) << frame << 0.6;
    QTest::newRow("smaller: the page scrolls") << 100 << QSize(400, 300) << frame << 0.6;
    QTest::newRow("no frame") << 100 << QSize(852, 541) << QSize() << 1.0;
}

void ZoomTest::onAPageTheWindowFits()
{
    QFETCH(int, percent);
    QFETCH(QSize, room);
    QFETCH(QSize, frame);
    QFETCH(double, expected);
    const double scale = WindowZoom::fitOnPage(percent, room, frame);
    QVERIFY2(qAbs(scale - expected) < 1e-9, qPrintable(QString::number(scale)));
    if (scale > 0.6) {
        // Whole, frame included, and no smaller than it needs to be.
        const QSize window(std::lround(852 * scale) + frame.width(),
                           std::lround(541 * scale) + frame.height());
        QVERIFY(window.width() <= room.width() && window.height() <= room.height());
        QVERIFY(scale == percent / 100.0 || window.width() == room.width() ||
                window.height() == room.height());
    }
}

// Ctrl+Plus on a page: the next step, or the largest size that fits if that is less; nothing
// (and a word about it) when nothing larger fits.
void ZoomTest::onAPagePlusShowsSomething_data()
{
    QTest::addColumn<double>("now");
    QTest::addColumn<QSize>("room");
    QTest::addColumn<int>("percent");
    QTest::addColumn<double>("expected"); // 0: nothing larger
    const QSize frame(8, 30);
    QTest::newRow("room for the next step") << 1.0 << QSize(1920, 980) << 125 << 1.25;
    QTest::newRow("room for a little more") << 1.0 << QSize(1093, 640) << 125 << (640 - 30) / 541.0;
    QTest::newRow("as large as fits") << (640 - 30) / 541.0 << QSize(1093, 640) << 125 << 0.0;
    QTest::newRow("shrunk to fit") << 433 / 541.0 << QSize(1024, 30 + 433) << 100 << 0.0;
    QTest::newRow("between steps") << 1.1 << QSize(1920, 980) << 125 << 1.25;
    QTest::newRow("the largest step") << 3.0 << QSize(4000, 3000) << 300 << 0.0;
}

void ZoomTest::onAPagePlusShowsSomething()
{
    QFETCH(double, now);
    QFETCH(QSize, room);
    QFETCH(int, percent);
    QFETCH(double, expected);
    const WindowZoom::Larger larger = WindowZoom::largerOnPage(now, room, QSize(8, 30));
    if (expected == 0.0) {
        QVERIFY2(larger.scale <= now + 1e-9, qPrintable(QString::number(larger.scale)));
    } else {
        QCOMPARE(larger.percent, percent);
        QVERIFY2(qAbs(larger.scale - expected) < 1e-9, qPrintable(QString::number(larger.scale)));
    }
}

// The window on a page of the test screen's size: steps up to the largest size that fits, centred
// with its frame, then a word that nothing larger fits; Ctrl+Minus goes back a step.
void ZoomTest::onAPageAtTheLargestPlusSaysSo()
{
    form->Zoom->setOnPage(true);
    QSignalSpy notes(form->Zoom, &WindowZoom::note);
    const QRect screen = form->screen()->availableGeometry();
    const QSize frame = form->frameGeometry().size() - form->geometry().size();
    // 175 % fits 1920 x 1080; 200 % is 2 pixels too high: the largest that fits instead.
    const double largest = double(screen.height() - frame.height()) / 541;
    QVERIFY(largest < 2.0 && largest > 1.75);
    for (double scale : {1.25, 1.5, 1.75, largest}) {
        press(Qt::Key_Plus);
        QTRY_COMPARE(form->Zoom->scale(), scale);
        QTRY_COMPARE(form->size(), QSize(qRound(852 * scale), qRound(541 * scale)));
        QTRY_VERIFY(qAbs(form->frameGeometry().center().x() - screen.center().x()) <= 1);
        QTRY_VERIFY(qAbs(form->frameGeometry().center().y() - screen.center().y()) <= 1);
    }
    QCOMPARE(notes.count(), 0);
    press(Qt::Key_Plus);
    QCOMPARE(notes.count(), 1);
    QVERIFY(notes[0][0].toString().contains(QStringLiteral("не помещается")));
    QCOMPARE(form->Zoom->scale(), largest);
    press(Qt::Key_Minus);
    QTRY_COMPARE(form->Zoom->scale(), 1.75);
}

QTEST_MAIN(ZoomTest)
#include "tst_zoom.moc"
