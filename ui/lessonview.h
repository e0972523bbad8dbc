#pragma once

#include "lessonstate.h"

#include <QList>

#include <array>
#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QWidget;

// Paints a record of the lesson onto the window's widgets: the code lines' mark and colours, the
// cells' captions and colours, the screen. Only what differs from the record painted last is
// touched, so a step costs what it changes.
class LessonView
{
public:
    struct Widgets {
        QWidget *window = nullptr; // whose tooltip colour is the cells' normal background
        QList<QLabel *> code;      // one label per program line, line 1 first
        std::array<QFrame *, Cells::Count> cells{};
        std::array<QLabel *, Cells::Count> captions{};
        QPlainTextEdit *screen = nullptr;
    };

    // scale: the window's zoom, which the cells' long numbers are fitted at.
    LessonView(const Widgets &widgets, std::function<double()> scale);

    void paint(const LessonState &shown);
    // After a zoom: the cells' numbers fitted to their new size.
    void fitCaptions();

private:
    void fitCaption(QLabel *caption);

    Widgets W;
    std::function<double()> Scale;
    // What the widgets show now; nothing before the first paint, which paints everything.
    std::optional<LessonState> Painted;
};
