#pragma once

#include <QList>
#include <QObject>

#include <functional>
#include <memory>

class DesignScale;
class QLayout;
class QShortcut;
class QWidget;

// Zoom and full screen for a projector: the designed window scaled as a whole, text drawn at the
// new size, in steps from the keyboard (Ctrl+Plus, Ctrl+Minus, Ctrl+0, F11, Escape); the zoom
// chosen last is kept for the next start.
class WindowZoom : public QObject
{
public:
    static const QList<int> Steps; // in per cent

    // window: the designed window, whose keys these become; content: its one child, which its
    // layout centres in full screen. scaled runs after every change of scale, centre whenever the
    // window should be centred on its screen again.
    WindowZoom(QWidget *window, QWidget *content, QLayout *layout, std::function<void()> scaled,
               std::function<void()> centre);
    ~WindowZoom() override;

    // A dialog of the window's, made later, is scaled with it from then on.
    void addDialog(QWidget *dialog);

    int percent() const { return Percent; }
    double scale() const { return Scale; }

    void zoomBy(int steps);
    void zoomTo(int percent);
    void toggleFullScreen();
    void load(); // the zoom chosen last, as far as it fits the screen

private:
    int LargestOnScreen() const;
    void ScaleTo(double factor);
    void Save() const;

    QWidget *Window;
    QWidget *Content;
    QLayout *Layout;
    std::function<void()> Scaled, Centre;
    int Percent = 100;                           // the window's zoom outside full screen
    double Scale = 1.0;                          // the factor the window is drawn at now
    QList<std::shared_ptr<DesignScale>> Designs; // the design's numbers, before anything is scaled
    QShortcut *Leave = nullptr;                  // Escape, in full screen only
};
