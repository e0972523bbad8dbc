#pragma once

// Roles that let screen readers follow the window (installed once, before the window is made):
// the window is a window, the plain panels are groups, and the announcement element is a
// notification, which a screen reader speaks when it appears.
void InstallLessonAccessibility();
