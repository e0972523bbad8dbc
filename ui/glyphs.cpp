/*
 * Draws the run buttons' symbols with QPainter and hands them out as icons. GlyphIcon wraps an
 * engine whose only state is which symbol it draws. A request for a pixmap goes through
 * scaledPixmap, which looks in QPixmapCache first and calls paint on a miss. The cache is the
 * program's own, so separate icons of one symbol share a picture.
 */
#include "glyphs.h"

#include "platform.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>

namespace
{

// Painted rather than loaded: an SVG icon would cost the icon-engine plugin at every start-up.
class GlyphEngine : public QIconEngine
{
public:
    explicit GlyphEngine(Glyph glyph) : Kind(glyph) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const bool disabled = mode == QIcon::Disabled;
        const QColor disc = Kind == Glyph::Clock ? QColor(disabled ? 0xd0d0d0 : 0x8c8c8c)
                                                 : QColor(disabled ? 0xbdbdbd : 0x4a4a4a);
        const QColor symbol = disabled ? QColor(0xf4f4f4) : QColor(Qt::white);

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        // Shapes below are placed on a 24 x 24 grid: in a 48 x 48 rect each unit is 2 pixels, and
        // the disc, 23 units wide, becomes 46.
        painter->scale(rect.width() / 24.0, rect.height() / 24.0);
        painter->setPen(Qt::NoPen);
        painter->setBrush(disc);
        painter->drawEllipse(QPointF(12, 12), 11.5, 11.5);

        QPen line(symbol, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setBrush(symbol);
        switch (Kind) {
        case Glyph::Play:
            painter->drawPolygon(QPolygonF({{9, 6.5}, {9, 17.5}, {18, 12}}));
            break;
        case Glyph::Chevron:
            painter->setPen(line);
            painter->setBrush(Qt::NoBrush);
            painter->drawPolyline(QPolygonF({{9.5, 6.5}, {15, 12}, {9.5, 17.5}}));
            break;
        case Glyph::Square:
            painter->drawRoundedRect(QRectF(7.5, 7.5, 9, 9), 0.8, 0.8);
            break;
        case Glyph::Clock:
            line.setWidthF(1.8);
            painter->setPen(line);
            // With the symbol brush left on, the face would be filled in the hands' own colour and
            // hide them.
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(QPointF(12, 12), 8, 8);
            painter->drawPolyline(QPolygonF({{12, 7.2}, {12, 12}, {15.4, 14.2}}));
            break;
        case Glyph::Bars:
            painter->drawRoundedRect(QRectF(7.5, 7, 3.2, 10), 0.6, 0.6);
            painter->drawRoundedRect(QRectF(13.3, 7, 3.2, 10), 0.6, 0.6);
            break;
        }
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // Drawn at the resolution shown, once: a button asks for it again at every repaint.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        // Qt 6.8 passes the size in device-independent pixels, earlier Qt in device pixels.
        const QSize pixels = Platform::IconSizeInDeviceIndependentPixels ? size * scale : size;
        // The scale is in the key because the cached pixmap carries its ratio: 48 x 48 pixels show
        // as 48 at scale 1 but as 24 at scale 2. The state is left out, since paint ignores it.
        const QString cacheKey = QStringLiteral("lesson-glyph-%1-%2-%3x%4-%5")
                                     .arg(int(Kind))
                                     .arg(int(mode))
                                     .arg(pixels.width())
                                     .arg(pixels.height())
                                     .arg(scale);
        QPixmap pixmap;
        if (QPixmapCache::find(cacheKey, &pixmap))
            return pixmap;
        pixmap = QPixmap(pixels);
        pixmap.fill(Qt::transparent);
        {
            // Painted while the pixmap's ratio is still 1, so that rect counts real pixels; with a
            // ratio of 2 set first, the glyph would come out twice too large and be cut off. The
            // block ends the painter before the pixmap is changed and cached.
            QPainter painter(&pixmap);
            paint(&painter, QRect(QPoint(0, 0), pixels), mode, state);
        }
        pixmap.setDevicePixelRatio(scale);
        QPixmapCache::insert(cacheKey, pixmap);
        return pixmap;
    }

    QIconEngine *clone() const override { return new GlyphEngine(Kind); }

private:
    Glyph Kind;
};

} // namespace

QIcon GlyphIcon(Glyph glyph)
{
    // The QIcon owns the engine and deletes it.
    return QIcon(new GlyphEngine(glyph));
}
