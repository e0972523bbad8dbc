/*
 * Takes a snapshot of a widget tree's design numbers once, then resizes the tree from that
 * snapshot as often as asked. The constructor walks the widgets and their nested layouts and fills
 * three lists; apply() reads those lists and never the current sizes, so rounding does not build
 * up: going to 1.5 and back to 1 restores the recorded values. The snapshot must therefore be
 * taken while the tree still has its design sizes.
 */
#include "designscale.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLayout>
#include <QWidget>

#include <cmath>

namespace
{

int Scaled(int value, double factor)
{
    // Rounds to the nearest pixel, halves away from zero: 5 at 1.5 is 7.5 and gives 8.
    return int(std::lround(value * factor));
}

QSize Scaled(QSize size, double factor)
{
    // "No limit" stays no limit.
    const auto one = [factor](int value) {
        // Multiplied by 0.5, the "no limit" value would become a real limit.
        return value >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : Scaled(value, factor);
    };
    return {one(size.width()), one(size.height())};
}

// Whether a layout below this one manages the widget.
bool Manages(const QLayout *layout, const QWidget *widget)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == widget || (item->layout() && Manages(item->layout(), widget)))
            return true;
    }
    return false;
}

} // namespace

DesignScale::DesignScale(QWidget *root)
{
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *widget : std::as_const(widgets)) {
        // The design's own widgets; the parts of Qt's widgets (a tab bar, a scroll bar) follow
        // their owners, and the lines of the code view their layouts.
        const QString name = widget->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        const QWidget *parent = widget->parentWidget();
        // A widget managed by its parent's layout is not placed, since the layout would overwrite
        // its geometry. The root and separate windows keep their position and size for other code
        // to set.
        const bool placed = widget != root && !widget->isWindow() && parent &&
                            !(parent->layout() && Manages(parent->layout(), widget));
        const QVariant pixels = widget->property("fontPixelSize");
        auto *frame = qobject_cast<QFrame *>(widget);
        if (frame && frame->frameShape() != QFrame::Panel && frame->frameShape() != QFrame::Box)
            frame = nullptr; // drawn by the style, at the style's width
        const auto *button = qobject_cast<QAbstractButton *>(widget);
        Widgets.append({widget, placed, widget->geometry(), widget->minimumSize(),
                        widget->maximumSize(), pixels.isValid() ? pixels.toInt() : 0,
                        frame ? frame->lineWidth() : -1, button ? button->iconSize() : QSize()});
        if (widget->layout())
            record(widget->layout());
    }
}

void DesignScale::record(QLayout *layout)
{
    // Widgets inside the layout are not followed here: the constructor's loop reaches them, and
    // their own layouts, by itself.
    Layouts.append({layout, layout->contentsMargins(), layout->spacing()});
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QSpacerItem *spacer = item->spacerItem())
            Spacers.append({spacer, spacer->sizeHint(), spacer->sizePolicy()});
        else if (item->layout())
            record(item->layout());
    }
}

void DesignScale::apply(double factor) const
{
    for (const Widget &entry : Widgets) {
        QWidget *widget = entry.widget;
        // The pointer turns null once the widget is deleted, and its entry is then skipped.
        if (!widget)
            continue;
        if (entry.fontPixels > 0) {
            QFont font = widget->font();
            // Qt accepts only pixel sizes above zero, so a tiny factor stops at 1.
            font.setPixelSize(qMax(1, Scaled(entry.fontPixels, factor)));
            widget->setFont(font);
        }
        // The limits go before the geometry, because Qt bounds setGeometry() by them: a widget
        // fixed at 100 could not grow to 150 under its old maximum.
        widget->setMinimumSize(Scaled(entry.minimum, factor));
        widget->setMaximumSize(Scaled(entry.maximum, factor));
        // A positive width was recorded only for a QFrame, which makes the cast valid. A 1 pixel
        // line at 0.4 rounds to 0 and is held at 1.
        if (entry.lineWidth > 0)
            static_cast<QFrame *>(widget)->setLineWidth(qMax(1, Scaled(entry.lineWidth, factor)));
        if (!entry.iconSize.isEmpty())
            static_cast<QAbstractButton *>(widget)->setIconSize(Scaled(entry.iconSize, factor));
        if (entry.placed) {
            const QRect &g = entry.geometry;
            widget->setGeometry(Scaled(g.x(), factor), Scaled(g.y(), factor),
                                Scaled(g.width(), factor), Scaled(g.height(), factor));
        }
    }
    for (const Layout &entry : Layouts) {
        if (!entry.layout)
            continue;
        const QMargins &m = entry.margins;
        entry.layout->setContentsMargins(Scaled(m.left(), factor), Scaled(m.top(), factor),
                                         Scaled(m.right(), factor), Scaled(m.bottom(), factor));
        if (entry.spacing >= 0)
            entry.layout->setSpacing(Scaled(entry.spacing, factor));
    }
    for (const Spacer &entry : Spacers) {
        // The policies are passed again because changeSize() would otherwise reset them to its
        // defaults.
        entry.spacer->changeSize(Scaled(entry.size.width(), factor),
                                 Scaled(entry.size.height(), factor),
                                 entry.policy.horizontalPolicy(), entry.policy.verticalPolicy());
    }
    // A layout does not notice changeSize() on a spacer it already holds, so each is told to work
    // out its sizes again.
    for (const Layout &entry : Layouts)
        if (entry.layout)
            entry.layout->invalidate();
}
