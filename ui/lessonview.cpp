#include "lessonview.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>

#include <utility>

namespace
{
const QColor MarkedLineBackground(255, 255, 0);
const QColor CodeBackground(255, 255, 255);
const QColor LoopBlockText(0, 0, 255);
const QColor OtherCodeText(0, 0, 0);
const QColor ReadBackground(255, 194, 128);
const QColor ChangedBackground(255, 255, 0);

void SetColour(QWidget *widget, QPalette::ColorRole role, const QColor &colour)
{
    if (widget->palette().color(role) == colour)
        return;
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}
} // namespace

LessonView::LessonView(const Widgets &widgets, std::function<double()> scale)
    : W(widgets), Scale(std::move(scale))
{
}

void LessonView::paint(const LessonState &shown)
{
    const bool all = !Painted;
    const int lines = int(W.code.size());
    // The mark: the line marked before loses it, the new one gets it.
    if (all || Painted->markedLine != shown.markedLine) {
        for (int k = 1; k <= lines; ++k) {
            const bool marked = k == shown.markedLine;
            if (all || marked || k == Painted->markedLine)
                SetColour(W.code[k - 1], QPalette::Window,
                          marked ? MarkedLineBackground : CodeBackground);
        }
    }
    if (all || Painted->blueLines != shown.blueLines) {
        for (int k = 1; k <= lines; ++k)
            SetColour(W.code[k - 1], QPalette::WindowText,
                      shown.blueLines.contains(k) ? LoopBlockText : OtherCodeText);
    }
    for (std::size_t i = 0; i < Cells::Count; ++i) {
        const LessonState::Cell &cell = shown.cells[i];
        if (all || Painted->cells[i].shown != cell.shown) {
            W.captions[i]->setText(cell.shown);
            fitCaption(W.captions[i]);
        }
        if (all || Painted->cells[i].state != cell.state) {
            const QColor background = cell.state < 0 ? ReadBackground
                                      : cell.state > 0
                                          ? ChangedBackground
                                          : W.window->palette().color(QPalette::ToolTipBase);
            SetColour(W.cells[i], QPalette::Window, background);
        }
    }
    if (all || Painted->screen != shown.screen) {
        W.screen->setPlainText(shown.screen.join(u'\n'));
        // Keep the newest output in sight, as a terminal does.
        W.screen->moveCursor(QTextCursor::End);
        W.screen->ensureCursorVisible();
    }
    Painted = shown;
}

void LessonView::fitCaptions()
{
    for (QLabel *caption : W.captions)
        fitCaption(caption);
}

// The design's 40 px digits hold five characters; a longer value (up to -2147483648) is drawn in
// the largest size of the same face that shows it whole, rather than cut off at both edges.
void LessonView::fitCaption(QLabel *caption)
{
    const double scale = Scale();
    const int Spare = qRound(3 * scale); // pixels kept free on each side, inside the border
    const int designed = qRound(caption->property("fontPixelSize").toInt() * scale);
    // Its fixed width, which a new zoom sets before the layout gets round to resizing it.
    const int room = caption->maximumWidth() - 2 * caption->frameWidth() - 2 * Spare;
    QFont font = caption->font();
    const auto width = [&](int pixels) {
        font.setPixelSize(pixels);
        return QFontMetrics(font).horizontalAdvance(caption->text());
    };
    int pixels = designed;
    const int wide = width(designed);
    if (wide > room) {
        // Text width grows almost linearly with the size: start from the proportional guess.
        pixels = qMax(1, designed * room / wide);
        while (pixels > 1 && width(pixels) > room)
            --pixels;
    }
    if (caption->font().pixelSize() != pixels) {
        font.setPixelSize(pixels);
        caption->setFont(font);
    }
}
