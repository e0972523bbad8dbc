#pragma once

#include <QIcon>

// The run buttons' 24 x 24 glyphs: a white symbol on a dark grey disc (the clock on a lighter one),
// drawn as vectors at whatever size and pixel ratio they are shown, greyed when disabled.
enum class Glyph { Play, Chevron, Square, Clock, Bars };

QIcon GlyphIcon(Glyph glyph);
