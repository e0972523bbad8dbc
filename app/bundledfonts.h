#pragma once

// Makes the faces linked into the program under :/lesson-fonts available to it. The web page has
// no installed fonts to fall back on, so its build links the desktop's stand-ins for the design's
// faces; the desktop builds link none and use what is installed.
void LoadBundledFonts();
