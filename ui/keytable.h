#pragma once

#include <array>
#include <cstddef>

// Every key of the lesson, in one table: the window's buttons and shortcuts, the zoom, the
// tooltips and, in a browser, the page's key handling are made from it, and the manuals are
// checked against it. Plain text only, so that a test without a window can read it too.
namespace KeyTable
{
enum class Action {
    Start,
    Next,
    Back,
    Stop,
    Auto,
    Pause,
    Where,
    Share,
    ZoomIn,
    ZoomOut,
    ZoomReset,
    FullScreen,
    LeaveFullScreen,
};

struct Key {
    const char *sequence; // Qt's portable text for it (QKeySequence::PortableText)
    const char *english;  // its name in the English manuals; null for a layout's second spelling
    const char *russian;  // its name in the tooltips and the Russian read-me
};

struct Entry {
    Action action;
    std::array<Key, 4> keys; // the first null sequence ends the list
    // The words for it, in the tooltip of the widget named below: "words (keys)" for the
    // widget's own action, "words: keys" for the others it lists.
    const char *words;
    const char *tooltipOf; // the design's name of the widget whose tooltip tells it; null: none
    bool ownAction;        // the widget's own action, named first in its tooltip
    bool desktopOnly;      // not in a web page (which cannot share)
};

// clang-format off
inline constexpr std::array<Entry, 13> All{{
    {Action::Start, {{{"F7", "F7", "F7"}}},
     "Начать выполнение по шагам", "bbStart", true, false},
    {Action::Next, {{{"F8", "F8", "F8"}, {"PgDown", "PageDown", "PageDown"}}},
     "Следующий шаг", "bbNext", true, false},
    {Action::Back, {{{"Shift+F8", "Shift+F8", "Shift+F8"}, {"PgUp", "PageUp", "PageUp"}}},
     "шаг назад", "bbNext", false, false},
    {Action::Stop, {{{"Ctrl+F2", "Ctrl+F2", "Ctrl+F2"}}},
     "Остановить программу", "bbStop", true, false},
    {Action::Auto, {{{"F9", "F9", "F9"}}},
     "Выполнять автоматически, шаг в секунду", "bbAuto", true, false},
    {Action::Pause, {{{"F9", "F9", "F9"}}},
     "Пауза: переключить ручной и автоматический режим", "bbPauseAuto", true, false},
    {Action::Where, {{{"F6", "F6", "F6"}, {"F2", "F2", "F2"}}},
     "где сейчас урок, вслух", nullptr, false, false},
    {Action::Share, {{{"F4", "F4", "F4"}}},
     "урок на экранах учеников", "bbNext", false, true},
    {Action::ZoomIn, {{{"Ctrl++", "Ctrl+Plus", "Ctrl+Плюс"}, {"Ctrl+=", "Ctrl+=", nullptr},
                       {"Ctrl+Shift++", nullptr, nullptr}, {"Ctrl+Num++", nullptr, nullptr}}},
     "Крупнее", "Label9", false, false},
    {Action::ZoomOut, {{{"Ctrl+-", "Ctrl+Minus", "Ctrl+Минус"}, {"Ctrl+Num+-", nullptr, nullptr}}},
     "мельче", "Label9", false, false},
    {Action::ZoomReset, {{{"Ctrl+0", "Ctrl+0", "Ctrl+0"}, {"Ctrl+Num+0", nullptr, nullptr}}},
     "обычный размер", "Label9", false, false},
    {Action::FullScreen, {{{"F11", "F11", "F11"}}},
     "во весь экран", "Label9", false, false},
    {Action::LeaveFullScreen, {{{"Esc", "Escape", "Escape"}}},
     "выйти из полноэкранного режима", nullptr, false, false},
}};
// clang-format on

inline constexpr const Entry &Of(Action action)
{
    for (const Entry &entry : All)
        if (entry.action == action)
            return entry;
    return All[0];
}
} // namespace KeyTable
