// Zoom and full screen for a projector: the designed window scaled as a whole, text drawn at the
// new size, in steps from the keyboard; the zoom chosen last is kept for the next start.
#include "windowzoom.h"

#include "designscale.h"
#include "designsize.h"
#include "keysequences.h"
#include "page.h"
#include "platform.h"
#include "settings.h"

#include <QApplication>
#include <QLayout>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

const QList<int> WindowZoom::Steps = {100, 125, 150, 175, 200, 250, 300};

namespace
{
constexpr int DesignWidth = DesignSize::Width;
constexpr int DesignHeight = DesignSize::Height;

QSize ScaledDesign(double factor)
{
    return {int(std::lround(DesignWidth * factor)), int(std::lround(DesignHeight * factor))};
}

} // namespace

WindowZoom::WindowZoom(QWidget *window, QWidget *content, QLayout *layout,
                       std::function<void()> scaled, std::function<void()> centre)
    : QObject(window), Window(window), Content(content), Layout(layout), Scaled(std::move(scaled)),
      Centre(std::move(centre))
{
    Designs.append(std::make_shared<DesignScale>(window));
    // The zoom's keys, from the lesson's key table.
    const auto keys = [this](KeyTable::Action action, auto act) {
        auto *shortcut = new QShortcut(Window);
        shortcut->setKeys(KeySequences(KeyTable::Of(action)));
        connect(shortcut, &QShortcut::activated, this, act);
        return shortcut;
    };
    keys(KeyTable::Action::ZoomIn, [this] { zoomBy(1); });
    keys(KeyTable::Action::ZoomOut, [this] { zoomBy(-1); });
    keys(KeyTable::Action::ZoomReset, [this] { zoomTo(100); });
    keys(KeyTable::Action::FullScreen, [this] { toggleFullScreen(); });
    Leave = keys(KeyTable::Action::LeaveFullScreen, [this] { toggleFullScreen(); });
    Leave->setEnabled(false);

    if (Platform::InBrowser) {
        // The browser's window is the screen; what the page shows for the pupil to read is its own.
        OnPage = true;
        connect(this, &WindowZoom::note, this, &Page::note);
        Page::watchPixelRatio(this, [this] { redraw(); });
    }
}

void WindowZoom::addDialog(QWidget *dialog)
{
    Designs.append(std::make_shared<DesignScale>(dialog));
    if (Scale != 1.0)
        Designs.last()->apply(Scale);
}

// The largest step whose window, frame included, fits the screen's free area. The frame is asked
// of the window system: the widget's record of it is not renewed when the window manager frames
// the window where it already stands (X11), and would count the title bar as nothing.
int WindowZoom::LargestOnScreen() const
{
    const QScreen *where = Window->screen();
    if (!where)
        return 100;
    const QSize room = where->availableGeometry().size();
    const QSize frame = FrameSize();
    int largest = 100;
    for (int percent : Steps) {
        const QSize size = ScaledDesign(percent / 100.0) + frame;
        if (size.width() <= room.width() && size.height() <= room.height())
            largest = percent;
    }
    return largest;
}

// What the window's frame adds, asked afresh: a page's frame is known only once it is shown, and
// the widget's own record of it may be from before.
QMargins WindowZoom::Frame() const
{
    const QWindow *handle = Window->windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

QSize WindowZoom::FrameSize() const
{
    const QMargins frame = Frame();
    return {frame.left() + frame.right(), frame.top() + frame.bottom()};
}

QSize WindowZoom::Room() const
{
    const QScreen *where = Window->screen();
    return where ? where->availableGeometry().size() : ScaledDesign(1.0) + FrameSize();
}

double WindowZoom::fitOnPage(int percent, QSize room, QSize frame)
{
    const QSize free = room - frame;
    const double fit =
        std::min(double(free.width()) / DesignWidth, double(free.height()) / DesignHeight);
    return std::max(SmallestOnPage / 100.0, std::min(percent / 100.0, fit));
}

WindowZoom::Larger WindowZoom::largerOnPage(double now, QSize room, QSize frame)
{
    const double largest = fitOnPage(Steps.last(), room, frame);
    for (int percent : Steps) {
        if (percent > now * 100 + 0.5)
            return {percent, std::min(percent / 100.0, largest)};
    }
    return {Steps.last(), std::min(now, largest)};
}

void WindowZoom::zoomBy(int steps)
{
    if (Window->isFullScreen())
        return;
    if (OnPage && steps > 0) {
        const Larger larger = largerOnPage(Scale, Room(), FrameSize());
        if (larger.scale > Scale + 1e-9)
            zoomTo(larger.percent);
        else
            emit note(Scale * 100 > Steps.last() - 0.5
                          ? QStringLiteral("Крупнее урок не бывает.")
                          : QStringLiteral("Крупнее не помещается: окно браузера мало."));
        return;
    }
    if (OnPage && steps < 0) {
        // The step below the size shown, which may be less than the step chosen.
        int below = Steps.first();
        for (int percent : Steps) {
            if (percent < Scale * 100 - 0.5)
                below = percent;
        }
        zoomTo(below);
        return;
    }
    const int at = int(Steps.indexOf(Percent));
    const int to = std::clamp(at + steps, 0, int(Steps.size()) - 1);
    zoomTo(Steps[to]);
}

void WindowZoom::zoomTo(int percent)
{
    if (Window->isFullScreen())
        return;
    if (OnPage) {
        Percent = percent;
        FollowScreen();
        Save();
        return;
    }
    percent = std::min(percent, LargestOnScreen());
    if (percent == Percent && std::abs(Scale - percent / 100.0) < 1e-9)
        return;
    Percent = percent;
    ScaleTo(percent / 100.0);
    if (Window->isVisible())
        Centre();
    Save();
}

// Every place, size, font, line and glyph of the window (and of the prompt) by one factor.
void WindowZoom::ScaleTo(double factor)
{
    Scale = factor;
    for (const auto &design : std::as_const(Designs))
        design->apply(factor);
    Scaled();
}

// Full screen: the lesson as large as the screen allows, centred, the rest of the screen in the
// window's own background colour. Again, or Escape: back to the zoom it had.
void WindowZoom::toggleFullScreen()
{
    if (!Window->isFullScreen()) {
        const QScreen *where = Window->screen();
        if (!where)
            return;
        const QSize room = where->geometry().size();
        const double factor =
            std::min(double(room.width()) / DesignWidth, double(room.height()) / DesignHeight);
        ScaleTo(factor);
        Window->setMinimumSize(0, 0);
        Window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        Content->setFixedSize(ScaledDesign(factor));
        Layout->setAlignment(Content, Qt::AlignCenter);
        Leave->setEnabled(true);
        Window->showFullScreen();
    } else {
        Leave->setEnabled(false);
        Content->setMinimumSize(0, 0);
        Content->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        Layout->setAlignment(Content, {});
        Window->showNormal();
        if (OnPage) {
            FollowScreen();
        } else {
            ScaleTo(Percent / 100.0);
            Centre();
        }
    }
}

void WindowZoom::placeOnScreen()
{
    if (!OnPage) {
        Centre();
        return;
    }
    if (const QScreen *where = Window->screen())
        connect(where, &QScreen::availableGeometryChanged, this, &WindowZoom::FollowScreen,
                Qt::UniqueConnection);
    FollowScreen();
    // The browser's frame around the window is known only once it is shown.
    QTimer::singleShot(0, this, &WindowZoom::FollowScreen);
}

// On a page: as large as the zoom chosen and the browser's window allow, centred.
void WindowZoom::FollowScreen()
{
    const QScreen *where = Window->screen();
    if (!OnPage || Window->isFullScreen() || !where)
        return;
    const double factor = fitOnPage(Percent, Room(), FrameSize());
    if (std::abs(factor - Scale) > 1e-9)
        ScaleTo(factor);
    // Centred as on the desktop, with the frame kept in sight; on a page too small even for the
    // smallest size, the top left corner, and the page scrolls to the rest.
    const QRect available = where->availableGeometry();
    const QRect inside = available.marginsRemoved(Frame());
    QRect place =
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, ScaledDesign(Scale), available);
    place.moveTo(
        std::max(std::min(place.left(), inside.right() - place.width() + 1), inside.left()),
        std::max(std::min(place.top(), inside.bottom() - place.height() + 1), inside.top()));
    Window->setGeometry(place);
}

// The browser sizes a window's canvas for a new pixel ratio only when the window is placed, and
// Qt then redraws on a blank image only what changed: placed again, it is drawn whole.
void WindowZoom::redraw()
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (!window->isVisible())
            continue;
        const QRect at = window->geometry();
        window->setGeometry(at.translated(1, 0));
        window->setGeometry(at);
        window->update();
    }
}

// A damaged or hand-edited value is no reason not to start: anything but a step is 100 %.
void WindowZoom::load()
{
    bool number = false;
    const int percent = LessonSettings::Open().value(QStringLiteral("zoom")).toInt(&number);
    if (number && percent != 100 && Steps.contains(percent)) {
        // On a page the size is fitted to the browser's window once it is shown.
        Percent = OnPage ? percent : std::min(percent, LargestOnScreen());
        if (Percent != 100)
            ScaleTo(Percent / 100.0);
    }
}

void WindowZoom::Save() const
{
    LessonSettings::Open().setValue(QStringLiteral("zoom"), Percent);
}
