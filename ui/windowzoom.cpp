// Zoom and full screen for a projector: the designed window scaled as a whole, text drawn at the
// new size, in steps from the keyboard; the zoom chosen last is kept for the next start.
#include "windowzoom.h"

#include "designscale.h"

#include <QLayout>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

const QList<int> WindowZoom::Steps = {100, 125, 150, 175, 200, 250, 300};

namespace
{
constexpr int DesignWidth = 852;
constexpr int DesignHeight = 541;

QSettings Settings()
{
    // ~/.config/digit-sum-lesson/digit-sum-lesson.conf on Linux, the registry on Windows.
    return {QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("digit-sum-lesson"),
            QStringLiteral("digit-sum-lesson")};
}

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
    const auto keys = [this](std::initializer_list<QKeySequence> sequences, auto action) {
        auto *shortcut = new QShortcut(Window);
        shortcut->setKeys(QList<QKeySequence>(sequences));
        connect(shortcut, &QShortcut::activated, this, action);
        return shortcut;
    };
    keys({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal),
          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus),
          QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Plus)},
         [this] { zoomBy(1); });
    keys({QKeySequence(Qt::CTRL | Qt::Key_Minus),
          QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Minus)},
         [this] { zoomBy(-1); });
    keys({QKeySequence(Qt::CTRL | Qt::Key_0),
          QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_0)},
         [this] { zoomTo(100); });
    keys({QKeySequence(Qt::Key_F11)}, [this] { toggleFullScreen(); });
    Leave = keys({QKeySequence(Qt::Key_Escape)}, [this] { toggleFullScreen(); });
    Leave->setEnabled(false);
}

WindowZoom::~WindowZoom() = default;

void WindowZoom::addDialog(QWidget *dialog)
{
    Designs.append(std::make_shared<DesignScale>(dialog));
    if (Scale != 1.0)
        Designs.last()->apply(Scale);
}

// The largest step whose window, frame included, fits the screen's free area.
int WindowZoom::LargestOnScreen() const
{
    const QScreen *where = Window->screen();
    if (!where)
        return 100;
    const QSize room = where->availableGeometry().size();
    const QSize frame = Window->frameGeometry().size() - Window->geometry().size();
    int largest = 100;
    for (int percent : Steps) {
        const QSize size = ScaledDesign(percent / 100.0) + frame;
        if (size.width() <= room.width() && size.height() <= room.height())
            largest = percent;
    }
    return largest;
}

void WindowZoom::zoomBy(int steps)
{
    if (Window->isFullScreen())
        return;
    const int at = int(Steps.indexOf(Percent));
    const int to = std::clamp(at + steps, 0, int(Steps.size()) - 1);
    zoomTo(Steps[to]);
}

void WindowZoom::zoomTo(int percent)
{
    if (Window->isFullScreen())
        return;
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
        ScaleTo(Percent / 100.0);
        Centre();
    }
}

// A damaged or hand-edited value is no reason not to start: anything but a step is 100 %.
void WindowZoom::load()
{
    bool number = false;
    const int percent = Settings().value(QStringLiteral("zoom")).toInt(&number);
    if (number && percent != 100 && Steps.contains(percent)) {
        Percent = std::min(percent, LargestOnScreen());
        if (Percent != 100)
            ScaleTo(Percent / 100.0);
    }
}

void WindowZoom::Save() const
{
    Settings().setValue(QStringLiteral("zoom"), Percent);
}
