#pragma once

#include <QSettings>

// Where the program keeps what it remembers between starts (the zoom, the share's settings):
// ~/.config/digit-sum-lesson/digit-sum-lesson.conf on Linux, the registry key
// HKEY_CURRENT_USER\Software\digit-sum-lesson\digit-sum-lesson on Windows. Named here only.
namespace LessonSettings
{
inline constexpr const char *Organisation = "digit-sum-lesson";
inline constexpr const char *Application = "digit-sum-lesson";

inline QSettings Open()
{
    return {QSettings::NativeFormat, QSettings::UserScope, QLatin1String(Organisation),
            QLatin1String(Application)};
}
} // namespace LessonSettings
