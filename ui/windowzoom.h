#pragma once

#include "designsize.h"

#include <QList>
#include <QMargins>
#include <QObject>
#include <QSize>

#include <functional>
#include <memory>

class DesignScale;
class QLayout;
class QShortcut;
class QWidget;

// Zoom and full screen for a projector: the designed window scaled as a whole, text drawn at the
// new size, in steps from the keyboard (Ctrl+Plus, Ctrl+Minus, Ctrl+0, F11, Escape); the zoom
// chosen last is kept for the next start.
//
// In a web page the browser's window is the screen, and the pupil changes it at will: there the
// window follows it, centred after every change, and shrinks when the designed size does not fit
// (down to SmallestOnPage per cent; below that the page scrolls). The zoom chosen is then what the
// window grows back to when there is room again.
class WindowZoom : public QObject
{
    Q_OBJECT

public:
    static const QList<int> Steps; // in per cent
    static constexpr int SmallestOnPage = DesignSize::SmallestPercentOnPage;

    // window: the designed window, whose keys these become; content: its one child, which its
    // layout centres in full screen. scaled runs after every change of scale, centre whenever the
    // window should be centred on its screen again.
    WindowZoom(QWidget *window, QWidget *content, QLayout *layout, std::function<void()> scaled,
               std::function<void()> centre);

    // A dialog of the window's, made later, is scaled with it from then on.
    void addDialog(QWidget *dialog);

    int percent() const { return Percent; }
    double scale() const { return Scale; }

    void zoomBy(int steps);
    void zoomTo(int percent);
    void toggleFullScreen();
    void load();          // the zoom chosen last, as far as it fits the screen
    void placeOnScreen(); // where the window goes when it is first shown
    void redraw();        // every window drawn whole again, at the screen's pixel ratio now

    // Whether the window follows its screen as in a web page; on in a browser, and in tests.
    bool onPage() const { return OnPage; }
    void setOnPage(bool page) { OnPage = page; }

    // On a page: the factor for the zoom chosen, or less, as far as needed for the window and its
    // frame to fit room; never below SmallestOnPage.
    static double fitOnPage(int percent, QSize room, QSize frame);
    // On a page, what Ctrl+Plus does at a scale: the step to choose next and the factor that shows
    // it (the step, or the largest size that fits if that is less); a factor no larger than now
    // when nothing larger fits.
    struct Larger {
        int percent;
        double scale;
    };
    static Larger largerOnPage(double now, QSize room, QSize frame);

signals:
    // A word for the pupil when a key cannot do what it says (nothing larger fits).
    void note(const QString &words);

private:
    int LargestOnScreen() const;
    QMargins Frame() const;
    QSize FrameSize() const;
    QSize Room() const;
    void ScaleTo(double factor);
    void Save() const;
    void FollowScreen();
    void Redraw();

    QWidget *Window;
    QWidget *Content;
    QLayout *Layout;
    std::function<void()> Scaled, Centre;
    int Percent = 100;                           // the window's zoom outside full screen
    double Scale = 1.0;                          // the factor the window is drawn at now
    QList<std::shared_ptr<DesignScale>> Designs; // the design's numbers, before anything is scaled
    QShortcut *Leave = nullptr;                  // Escape, in full screen only
    bool OnPage = false;
};
