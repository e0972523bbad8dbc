#pragma once

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSizePolicy>

class QLayout;
class QSpacerItem;
class QWidget;

// Scales a designed window as a whole: every place and size, font, margin, line and icon of the
// widgets below a root by one factor, from the numbers recorded when it was made. Text is drawn
// at the new size, so it stays crisp; a factor of 1 gives back the design exactly.
class DesignScale
{
public:
    explicit DesignScale(QWidget *root);
    void apply(double factor) const;

private:
    struct Widget {
        QPointer<QWidget> widget;
        bool placed; // by its own geometry, not by a layout
        QRect geometry;
        QSize minimum, maximum;
        int fontPixels; // 0: inherits its parent's font
        int lineWidth;  // -1: not a frame
        QSize iconSize; // empty: not a button
    };
    struct Layout {
        QPointer<QLayout> layout;
        QMargins margins;
        int spacing;
    };
    struct Spacer {
        QSpacerItem *spacer;
        QSize size;
        QSizePolicy policy;
    };
    void record(QLayout *layout);

    QList<Widget> Widgets;
    QList<Layout> Layouts;
    QList<Spacer> Spacers;
};
