// The run buttons' glyphs at every pixel ratio the lesson is shown at: drawn at the screen's own
// resolution (not blurred up from fewer pixels, nor drawn at several times too many), whichever Qt
// version asks, and again at the new one when the window moves to a screen of another density.
// (tst_window checks the real buttons' glyphs at 200 %, and greyed.)
#include "glyphs.h"

#include <QImage>
#include <QPixmap>
#include <QtTest>

class GlyphsTest : public QObject
{
    Q_OBJECT

private slots:
    void drawnAtTheScreensResolution_data();
    void drawnAtTheScreensResolution();
    void followsTheWindowToAnotherScreen();
};

void GlyphsTest::drawnAtTheScreensResolution_data()
{
    QTest::addColumn<int>("glyph");
    QTest::addColumn<int>("size");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QSize>("pixels");
    const struct {
        const char *name;
        Glyph glyph;
        int size;
        qreal ratio;
        QSize pixels;
    } cases[] = {
        {"play at 1", Glyph::Play, 24, 1.0, {24, 24}},
        {"play at 1.25", Glyph::Play, 24, 1.25, {30, 30}},
        {"chevron at 1.5", Glyph::Chevron, 24, 1.5, {36, 36}},
        {"square at 2", Glyph::Square, 24, 2.0, {48, 48}},
        {"clock at 3", Glyph::Clock, 24, 3.0, {72, 72}},
        {"bars zoomed to 32 at 2", Glyph::Bars, 32, 2.0, {64, 64}},
    };
    for (const auto &c : cases)
        QTest::newRow(c.name) << int(c.glyph) << c.size << c.ratio << c.pixels;
}

void GlyphsTest::drawnAtTheScreensResolution()
{
    QFETCH(int, glyph);
    QFETCH(int, size);
    QFETCH(qreal, ratio);
    QFETCH(QSize, pixels);
    const QPixmap pixmap = GlyphIcon(Glyph(glyph)).pixmap(QSize(size, size), ratio);
    QCOMPARE(pixmap.size(), pixels);
    QCOMPARE(pixmap.devicePixelRatio(), ratio);
    // Drawn, not left transparent: the disc covers this point near its top.
    QCOMPARE(qAlpha(pixmap.toImage().pixel(pixels.width() / 2, pixels.height() / 5)), 255);
}

// The same icon, as a button keeps it, asked again after each move: each answer at the new ratio,
// none the one drawn for the screen before.
void GlyphsTest::followsTheWindowToAnotherScreen()
{
    const QIcon icon = GlyphIcon(Glyph::Play);
    for (const qreal ratio : {1.0, 2.0, 1.0, 1.5, 2.0}) {
        const QPixmap pixmap = icon.pixmap(QSize(24, 24), ratio);
        QCOMPARE(pixmap.size(), QSize(24, 24) * ratio);
        QCOMPARE(pixmap.devicePixelRatio(), ratio);
    }
}

QTEST_MAIN(GlyphsTest)
#include "tst_glyphs.moc"
