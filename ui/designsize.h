#pragma once

// The lesson's window as designed (ui/unit1.ui), in pixels, and the least of it that a web page
// shows before it scrolls instead. Plain numbers: the web page's style sheet is given them as the
// page is built (scripts/deploy-web reads them here).
namespace DesignSize
{
inline constexpr int Width = 852;
inline constexpr int Height = 541;
inline constexpr int SmallestPercentOnPage = 60;
} // namespace DesignSize
