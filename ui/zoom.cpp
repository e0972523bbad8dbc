// Zoom and full screen for a projector: the designed window scaled as a whole, text drawn at the
// new size, in steps from the keyboard; the zoom chosen last is kept for the next start.
#include "designscale.h"
#include "unit1.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QShortcut>

#include <algorithm>
#include <cmath>

const QList<int> TForm1::ZoomSteps = {100, 125, 150, 175, 200, 250, 300};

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

void TForm1::MakeZoomKeys()
{
    const auto keys = [this](std::initializer_list<QKeySequence> sequences, auto action) {
        auto *shortcut = new QShortcut(this);
        shortcut->setKeys(QList<QKeySequence>(sequences));
        connect(shortcut, &QShortcut::activated, this, action);
        return shortcut;
    };
    keys({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal),
          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus),
          QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Plus)},
         [this] { ZoomBy(1); });
    keys({QKeySequence(Qt::CTRL | Qt::Key_Minus),
          QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Minus)},
         [this] { ZoomBy(-1); });
    keys({QKeySequence(Qt::CTRL | Qt::Key_0),
          QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_0)},
         [this] { ZoomTo(100); });
    keys({QKeySequence(Qt::Key_F11)}, [this] { ToggleFullScreen(); });
    LeaveFullScreen = keys({QKeySequence(Qt::Key_Escape)}, [this] { ToggleFullScreen(); });
    LeaveFullScreen->setEnabled(false);
}

// The largest step whose window, frame included, fits the screen's free area.
int TForm1::LargestZoomOnScreen() const
{
    const QScreen *where = screen();
    if (!where)
        return 100;
    const QSize room = where->availableGeometry().size();
    const QSize frame = frameGeometry().size() - geometry().size();
    int largest = 100;
    for (int percent : ZoomSteps) {
        const QSize size = ScaledDesign(percent / 100.0) + frame;
        if (size.width() <= room.width() && size.height() <= room.height())
            largest = percent;
    }
    return largest;
}

void TForm1::ZoomBy(int steps)
{
    if (isFullScreen())
        return;
    const int at = int(ZoomSteps.indexOf(ZoomPercent));
    const int to = std::clamp(at + steps, 0, int(ZoomSteps.size()) - 1);
    ZoomTo(ZoomSteps[to]);
}

void TForm1::ZoomTo(int percent)
{
    if (isFullScreen())
        return;
    percent = std::min(percent, LargestZoomOnScreen());
    if (percent == ZoomPercent && std::abs(Scale - percent / 100.0) < 1e-9)
        return;
    ZoomPercent = percent;
    ScaleTo(percent / 100.0);
    if (isVisible())
        CentreOnScreen();
    SaveZoom();
}

// Every place, size, font, line and glyph of the window (and of the prompt) by one factor.
void TForm1::ScaleTo(double factor)
{
    Scale = factor;
    Design->apply(factor);
    if (PromptDesign)
        PromptDesign->apply(factor);
    FitCaptions();
}

// Full screen: the lesson as large as the screen allows, centred, the rest of the screen in the
// window's own background colour. Again, or Escape: back to the zoom it had.
void TForm1::ToggleFullScreen()
{
    if (!isFullScreen()) {
        const QScreen *where = screen();
        if (!where)
            return;
        const QSize room = where->geometry().size();
        const double factor =
            std::min(double(room.width()) / DesignWidth, double(room.height()) / DesignHeight);
        ScaleTo(factor);
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        PageControl1->setFixedSize(ScaledDesign(factor));
        Form1Layout->setAlignment(PageControl1, Qt::AlignCenter);
        LeaveFullScreen->setEnabled(true);
        showFullScreen();
    } else {
        LeaveFullScreen->setEnabled(false);
        PageControl1->setMinimumSize(0, 0);
        PageControl1->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        Form1Layout->setAlignment(PageControl1, {});
        showNormal();
        ScaleTo(ZoomPercent / 100.0);
        CentreOnScreen();
    }
}

// A damaged or hand-edited value is no reason not to start: anything but a step is 100 %.
void TForm1::LoadZoom()
{
    bool number = false;
    const int percent = Settings().value(QStringLiteral("zoom")).toInt(&number);
    if (number && percent != 100 && ZoomSteps.contains(percent)) {
        ZoomPercent = std::min(percent, LargestZoomOnScreen());
        if (ZoomPercent != 100)
            ScaleTo(ZoomPercent / 100.0);
    }
}

void TForm1::SaveZoom() const
{
    Settings().setValue(QStringLiteral("zoom"), ZoomPercent);
}

void TForm1::FitCaptions()
{
    for (QFrame *cell : {z_n, z_a, z_s})
        FitCaption(CellCaption(cell));
}
