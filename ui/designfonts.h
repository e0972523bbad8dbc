#pragma once

class QWidget;

// The design's fonts on this machine: each widget that names its font's pixel height (the dynamic
// property fontPixelSize) is given that size, in the design's face or its installed stand-in.
void ApplyDesignFonts(QWidget *root);
