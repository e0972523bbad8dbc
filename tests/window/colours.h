#pragma once

#include <QColor>

// The design's colours, as the tests look for them.
namespace Colour
{
const QColor White(255, 255, 255);
const QColor Yellow(255, 255, 0);      // the marked line; a cell just written
const QColor Orange(255, 194, 128);    // a cell being read
const QColor Blue(0, 0, 255);          // the loop block's text
const QColor Black(0, 0, 0);           // the other code lines' text
const QColor LightGrey(233, 233, 233); // line numbers
const QColor Maroon(128, 0, 0);        // the digits in the cells
} // namespace Colour
